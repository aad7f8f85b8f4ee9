#pragma once
// Locations inside the `nodes` list that the graph-semantic issues point at.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

// "/nodes/{index}"
inline std::string node_path(std::size_t index) {
    std::string path = "/nodes/";
    path += std::to_string(index);
    return path;
}

// "/nodes/{node}/{member}/{element}"
inline std::string element_path(std::size_t node, std::string_view member, std::size_t element) {
    std::string path = node_path(node);
    path += '/';
    path += member;
    path += '/';
    path += std::to_string(element);
    return path;
}

}  // namespace tovik
