#pragma once

#include "text/text.h"

namespace zanbo {

// The chapters of a book in the order the site lists them now, with every held chapter that
// the site stopped listing kept at its place: right after the chapter it followed before that
// is still listed, or first when none is. held and listed are chapter links, in their orders;
// a link listed twice counts at its first place.
TextList mergedChapterOrder(const TextList& held, const TextList& listed);

}  // namespace zanbo
