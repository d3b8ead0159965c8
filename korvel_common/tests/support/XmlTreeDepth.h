#pragma once

// The deepest chain of elements in a TinyXML tree, an element counted when
// it has children: the depth TinyXML's recursive parser went through to
// build it (give or take an innermost element written with an end tag and
// nothing in it). For the tests and the fuzz target of the parse guard;
// TinyXML only, no test framework.
#include <tinyxml.h>

#include <utility>
#include <vector>

namespace kvtest {

inline int XmlTreeDepth(const TiXmlNode* node)
{
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> stack{{node, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        const int here = n->ToElement() && n->FirstChild() ? depth + 1 : depth;
        if (here > deepest)
            deepest = here;
        for (const TiXmlNode* c = n->FirstChild(); c; c = c->NextSibling())
            stack.push_back({c, here});
    }
    return deepest;
}

} // namespace kvtest
