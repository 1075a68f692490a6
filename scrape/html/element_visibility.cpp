/*
 * Decides, for each element met in a depth-first walk, whether the hidden attribute, the
 * fragment's rules and its inline style hide it, and which display, white-space and positioning
 * apply to it. The constructor flattens every selector into parts with one bit each. resolve
 * computes an element's bits from its parent's frame and weighs the declarations that match. enter
 * pushes those bits as a new frame and leave pops it. An element must be resolved before it is
 * entered, and each enter must be paired with a leave.
 */
#include "html/element_visibility.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "text/ascii.h"

namespace zanbo {
namespace {

// Tokens are split on ASCII whitespace and compared exactly, so class matching is case-sensitive.
bool hasClass(std::string_view classList, std::string_view wanted) {
    std::size_t i = 0;
    while (i < classList.size()) {
        while (i < classList.size() && isAsciiSpace(classList[i])) ++i;
        const std::size_t start = i;
        while (i < classList.size() && !isAsciiSpace(classList[i])) ++i;
        if (classList.substr(start, i - start) == wanted) return true;
    }
    return false;
}

std::string lowerCaseTagName(const GumboElement& element) {
    GumboStringPiece piece = element.original_tag;
    // This narrows the original "<Name ...>" text down to the bare name, which is lowered for
    // comparison with a selector's tagName.
    gumbo_tag_from_original_text(&piece);
    return lowered(std::string_view(piece.data, piece.length));
}

bool bit(const std::uint64_t* bits, std::size_t index) {
    return (bits[index / 64] >> (index % 64)) & 1u;
}

void setBit(std::uint64_t* bits, std::size_t index) {
    bits[index / 64] |= std::uint64_t{1} << (index % 64);
}

// Which declaration wins: the hidden attribute, then rules, then inline style, with important
// ones above all others; among rules, the more specific, then the later.
enum Level : int { NoDeclaration, HiddenAttribute, Rule, Inline, ImportantRule, ImportantInline };
using Weight = std::tuple<int, int, std::size_t>;

// One property's winning declaration so far; of equal weight, the one considered later wins.
template <typename Setting>
struct Declared {
    Setting value = Setting::Unset;
    Weight weight{NoDeclaration, 0, 0};

    void consider(Setting candidate, bool important, int level, int importantLevel, int specificity,
                  std::size_t order) {
        if (candidate == Setting::Unset) return;
        // Tuples compare level first, then specificity, then order. Inline style at (Inline, 0, 0)
        // beats a rule "#a" at (Rule, 10000, r), and an important rule beats both. The hidden
        // attribute loses to every rule.
        const Weight candidateWeight{important ? importantLevel : level, specificity, order};
        // Using >= lets a later candidate of equal weight win, so of two equally specific rules
        // the later one in the sheet prevails.
        if (candidateWeight >= weight) {
            weight = candidateWeight;
            value = candidate;
        }
    }
};

}  // namespace

VisibilityResolver::VisibilityResolver(std::vector<StyleRule> rules) : rules_(std::move(rules)) {
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        const Selector& selector = rules_[r].selector;
        for (std::size_t j = 0; j < selector.compounds.size(); ++j) {
            // Parts are stored selector by selector, so a part that is not first always has the
            // previous compound of its own selector at g - 1.
            parts_.push_back({&selector.compounds[j], r, j == 0, j > 0 && selector.childOf[j - 1],
                              j + 1 == selector.compounds.size()});
        }
    }
    // One bit per part, rounded up to whole words: 130 parts need 3 words.
    words_ = (parts_.size() + 63) / 64;
    // The initial all-zero frame stands for the root, so top-level elements inherit no matches.
    frames_.assign(2 * words_, 0);
    resolved_.assign(2 * words_, 0);
}

ElementVisibility VisibilityResolver::resolve(const GumboElement& element, bool parentVisible) {
    // With no rules, words_ is zero and there are no bits to keep; with no attributes as well,
    // nothing can hide or restyle the element.
    if (parts_.empty() && element.attributes.length == 0) return {true, parentVisible};
    const std::uint64_t* const parentExact = frames_.data() + frames_.size() - 2 * words_;
    const std::uint64_t* const parentInherited = parentExact + words_;
    std::uint64_t* const exact = resolved_.data();
    std::uint64_t* const inherited = exact + words_;
    std::fill(exact, exact + words_, 0);
    // A match by any ancestor still counts for a descendant combinator, so the inherited half
    // starts from the parent's. The exact half holds only this element's own matches.
    std::copy(parentInherited, parentInherited + words_, inherited);

    Declared<DisplaySetting> display;
    Declared<VisibilitySetting> visibility;
    Declared<WhiteSpaceSetting> whiteSpace;
    Declared<FloatSetting> floating;
    Declared<PositionSetting> position;
    const auto consider = [&](const StyleDeclarations& declarations, int level, int importantLevel,
                              int specificity, std::size_t order) {
        display.consider(declarations.display, declarations.displayImportant, level, importantLevel,
                         specificity, order);
        visibility.consider(declarations.visibility, declarations.visibilityImportant, level,
                            importantLevel, specificity, order);
        whiteSpace.consider(declarations.whiteSpace, declarations.whiteSpaceImportant, level,
                            importantLevel, specificity, order);
        floating.consider(declarations.floating, declarations.floatingImportant, level,
                          importantLevel, specificity, order);
        position.consider(declarations.position, declarations.positionImportant, level,
                          importantLevel, specificity, order);
    };

    if (gumbo_get_attribute(&element.attributes, "hidden")) {
        StyleDeclarations hidden;
        hidden.display = DisplaySetting::None;
        // The hidden attribute acts as display:none at its own low level, so any display from a
        // rule or inline style overrides it.
        consider(hidden, HiddenAttribute, HiddenAttribute, 0, 0);
    }
    for (std::size_t g = 0; g < parts_.size(); ++g) {
        const Part& part = parts_[g];
        // A later compound may match only where its predecessor matched: in the parent itself for
        // a child combinator, or in the parent or any ancestor for a descendant one. For "ul > li
        // a", an li sets its bit only directly under a ul, and any a below that li completes the
        // selector.
        if (!part.first && !bit(part.childOfPrevious ? parentExact : parentInherited, g - 1)) {
            continue;
        }
        if (!matchesCompound(*part.compound, element)) continue;
        setBit(exact, g);
        setBit(inherited, g);
        if (part.last) {
            const StyleRule& rule = rules_[part.rule];
            // Only a match of the last compound applies the rule, weighted by the rule's
            // specificity and ordered by its index.
            consider(rule.declarations, Rule, ImportantRule, rule.selector.specificity, part.rule);
        }
    }
    if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style")) {
        // The level alone ranks inline style, so its specificity and order are zero.
        consider(parseDeclarations(style->value), Inline, ImportantInline, 0, 0);
    }
    return {
        display.value != DisplaySetting::None,
        visibility.value == VisibilitySetting::Unset
            ? parentVisible
            : visibility.value == VisibilitySetting::Visible,
        display.value, whiteSpace.value,
        floating.value == FloatSetting::Floating || position.value == PositionSetting::OutOfFlow};
}

void VisibilityResolver::enter() {
    // Pushes the bits of the element resolved last; resolving another element first would have
    // replaced them.
    frames_.insert(frames_.end(), resolved_.begin(), resolved_.end());
}

void VisibilityResolver::leave() {
    // Pops the frame that the matching enter pushed.
    frames_.resize(frames_.size() - 2 * words_);
}

bool VisibilityResolver::matchesCompound(const CompoundSelector& compound,
                                         const GumboElement& element) const {
    // A selector naming an unknown tag matches only unknown elements with the same lower-case
    // name.
    if (compound.tag == GUMBO_TAG_UNKNOWN) {
        if (element.tag != GUMBO_TAG_UNKNOWN || lowerCaseTagName(element) != compound.tagName) {
            return false;
        }
    } else if (compound.tag != GUMBO_TAG_LAST && compound.tag != element.tag) {
        return false;
    }
    if (!compound.ids.empty()) {
        const GumboAttribute* const id = gumbo_get_attribute(&element.attributes, "id");
        if (!id) return false;
        for (const auto& wanted : compound.ids) {
            // Every id in the compound must equal the element's one id attribute, compared
            // case-sensitively, so "#a#b" never matches.
            if (wanted != id->value) return false;
        }
    }
    if (!compound.classes.empty()) {
        const GumboAttribute* const classes = gumbo_get_attribute(&element.attributes, "class");
        if (!classes) return false;
        for (const auto& wanted : compound.classes) {
            // Every wanted class must be in the list; an element with no class attribute fails at
            // once.
            if (!hasClass(classes->value, wanted)) return false;
        }
    }
    return true;
}

}  // namespace zanbo
