#pragma once
// Builds one visitor for std::visit out of several lambdas, one per variant alternative.

namespace tovik {

template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace tovik
