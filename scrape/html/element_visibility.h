#pragma once

#include <gumbo.h>

#include <cstdint>
#include <vector>

#include "html/css_rules.h"

namespace zanbo {

struct ElementVisibility {
    bool displayed = true;  // false: neither it nor anything inside it is rendered
    bool visible = true;    // its own text and line breaks show
    // The winning declarations, Unset where none applies: the element's own way then.
    DisplaySetting display = DisplaySetting::Unset;
    WhiteSpaceSetting whiteSpace = WhiteSpaceSetting::Unset;
    // Floating or absolutely positioned: laid out as a block whatever its display.
    bool outOfFlow = false;
};

// Decides, element by element on the way down the tree, what the hidden attribute, inline
// style and the fragment's own style rules hide, and how they lay it out. Rules
// are matched top-down: each open element keeps which leading parts of which selectors it or its
// ancestors satisfy, so matching costs the same per element however deep the tree.
class VisibilityResolver {
public:
    explicit VisibilityResolver(std::vector<StyleRule> rules);

    // For a child of the element entered last (or of the root).
    ElementVisibility resolve(const GumboElement& element, bool parentVisible);
    // Goes down into the element resolved last.
    void enter();
    // Back up to its parent.
    void leave();

private:
    bool matchesCompound(const CompoundSelector& compound, const GumboElement& element) const;

    struct Part {
        const CompoundSelector* compound;
        std::size_t rule;
        bool first;
        bool childOfPrevious;
        bool last;
    };

    std::vector<StyleRule> rules_;
    std::vector<Part> parts_;
    std::size_t words_;
    // Per open element: the parts matched by the element itself, then those matched by it or
    // an ancestor; the resolved element's come last until it is entered or replaced.
    std::vector<std::uint64_t> frames_;
    std::vector<std::uint64_t> resolved_;
};

}  // namespace zanbo
