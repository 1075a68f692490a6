#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zanbo {

// The book's words as its documents use them: UTF-8 without control characters, not yet
// escaped; titles have their fallbacks, an author or source may be empty.
struct EpubContents {
    std::string identifier;
    std::string title;
    std::string author;
    // Sort keys for a reader's library, in the Latin alphabet; empty when none could be made.
    std::string titleSortKey;
    std::string authorSortKey;
    std::string source;
    // A BCP 47 tag.
    std::string language = "zh-CN";
    // The time of writing, as dcterms:modified wants it: CCYY-MM-DDThh:mm:ssZ.
    std::string modified;
    // When the book was first written, in the same form.
    std::string firstWritten;
    std::vector<std::string> chapterTitles;
    // The book's own words, in the characters of its conversion.
    std::string contentsLabel = "目录";
    std::string authorLabel = "作者：";
    std::string sourceLabel = "来源：";
    std::string missingChapter = "本章内容缺失。";
};

// Where each document lives; names inside the package are relative to its folder.
inline constexpr const char* kContainerPath = "META-INF/container.xml";
inline constexpr const char* kPackageFolder = "OEBPS/";
inline constexpr const char* kPackageName = "content.opf";
inline constexpr const char* kNavigationName = "nav.xhtml";
inline constexpr const char* kNcxName = "toc.ncx";
inline constexpr const char* kStyleSheetName = "style.css";
inline constexpr const char* kTitlePageName = "title.xhtml";

// "chapter-00001.xhtml" for the first chapter: the names sort in row order.
inline std::string chapterPageName(std::size_t index) {
    std::string number = std::to_string(index + 1);
    if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
    return "chapter-" + number + ".xhtml";
}

// The manifest id of a chapter's page.
inline std::string chapterItemId(std::size_t index) {
    return "chapter-" + std::to_string(index + 1);
}

}  // namespace zanbo
