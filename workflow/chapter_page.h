#pragma once

#include "fetch/page_fetch.h"

namespace zanbo {

// How a chapter page is fetched and turned into the chapter's plain text: the body between the
// site's markers, as text, paragraph indents collapsed. Converted on the fetch's worker; only a
// text that is non-empty and no placeholder may stay in the response store, and the text is
// kept there beside its page under one name, for every program that fetches chapters.
// refresh asks the site even for a chapter kept fresh, conditionally where it can.
PageFetchOptions chapterFetchOptions(bool refresh);

}  // namespace zanbo
