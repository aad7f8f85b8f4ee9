#pragma once
// TOVIK_LIFETIME_BOUND marks what a returned view points into: written after a parameter, that
// argument; after a member function's qualifiers, the object itself. Clang then warns where the
// view would outlive it (a view taken from a temporary, say); other compilers ignore the mark.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define TOVIK_LIFETIME_BOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef TOVIK_LIFETIME_BOUND
#define TOVIK_LIFETIME_BOUND
#endif
