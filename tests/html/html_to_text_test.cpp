/*
 * Tests htmlToText, which turns a GBK fragment of HTML into GBK plain text with "\r\n" line
 * breaks, read the way a browser's innerText reads a page. The tables move from basic conversion,
 * to hidden content and CSS, to line breaks that follow from layout. Further tests check that the
 * site's chapter shape feeds collapseParagraphIndents as expected. They also check that very deep
 * nesting converts on a small thread stack. Each case compares the whole output string.
 */
#include "html/html_to_text.h"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/repeated_markup.h"
#include "text/gbk.h"
#include "text/gbk_best_fit.h"
#include "workflow/paragraph_indents.h"

namespace zanbo {
namespace {

// Every CR in a result begins a "\r\n" pair and every LF ends one.
bool hasOnlyLineBreakPairs(const Text& text) {
    // A CR at the last index, or an LF at index 0, fails at once. For example, "a\r\nb" passes
    // while "a\nb" fails at its LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// In these rows each &nbsp; gives one ASCII blank, and source line breaks after a br are absorbed.
// Collapsible white space folds to one blank and is trimmed at line ends. A p leaves a blank line
// on each side, while div, h1 and li give one break. A br beside a block edge adds a third break,
// as in "<p>a</p><br>b". Breaks at either end of the output go. Characters GBK lacks and bytes
// that are not GBK both become "?". pre keeps blanks and turns &#13; into a blank. Cells are
// joined by tabs and rows by breaks.
TEST(HtmlToText, Table) {
    const struct {
        const char* name;
        Text fragment;
        Text expected;
    } cases[] = {
        {"the site's chapter shape",
         utf8ToGbk("&nbsp;&nbsp;&nbsp;&nbsp;第一段<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;第二段"),
         utf8ToGbk("    第一段\r\n\r\n    第二段")},
        {"source line breaks after br tags go with the line start",
         utf8ToGbk("\r\n&nbsp;&nbsp;&nbsp;&nbsp;第一段<br />\r\n<br />\n  &nbsp;&nbsp;"
                   "&nbsp;&nbsp;第二段\n"),
         utf8ToGbk("    第一段\r\n\r\n    第二段")},
        {"collapsible white space folds and leaves line ends", "  a \t\r\n b  <br>  c  ",
         "a b\r\nc"},
        {"paragraphs leave one blank line", utf8ToGbk("前<p>一</p><p>二</p>后"),
         utf8ToGbk("前\r\n\r\n一\r\n\r\n二\r\n\r\n后")},
        {"headings and other blocks on lines of their own",
         "<h1>T</h1><div>a<div>b</div>c</div><ul><li>x</li><li>y</li></ul>",
         "T\r\na\r\nb\r\nc\r\nx\r\ny"},
        {"a br next to a block edge adds its own line", "<p>a</p><br>b", "a\r\n\r\n\r\nb"},
        {"line breaks at both ends go", "<br><br>a<br><p></p><br>", "a"},
        {"character references", utf8ToGbk("&amp;&lt;&gt;&quot;&#x4E2D;&#20013;&nbspx&hellip;"),
         utf8ToGbk("&<>\"中中 x…")},
        {"a character GBK lacks", "a&#x1F600;b", "a?b"},
        {"script and style give nothing",
         "a<script>document.write('<p>x</p>');</script>b<style>p{}</style>c", "abc"},
        {"other hidden elements", "a<template>t</template><noscript>n</noscript><title>t</title>b",
         "ab"},
        {"comment", utf8ToGbk("前<!-- 注释 <br> -->后"), utf8ToGbk("前后")},
        {"empty", "", ""},
        {"end tags never opened", "a</div>b</p>c", "ab\r\n\r\nc"},
        {"unclosed tags", "<div>a<b>b<p>c<p>d", "ab\r\n\r\nc\r\n\r\nd"},
        {"pre keeps white space", "x<pre>\n  a \tb\r\n\n c&#13;d  </pre>y",
         "x\r\n  a \tb\r\n\r\n c d  \r\ny"},
        {"table cells and rows",
         "<table><tr><td> a </td><td>b</td></tr><tr><th>c</th></tr></table>", "a\tb\r\nc"},
        {"bytes that are no GBK", "a\xD6 b\x81", "a? b?"},
    };
    for (const auto& c : cases) {
        const Text text = htmlToText(c.fragment);
        EXPECT_EQ(text, c.expected) << c.name;
        // Every result must also keep CR and LF only in "\r\n" pairs.
        EXPECT_TRUE(hasOnlyLineBreakPairs(text)) << c.name;
    }
}

// What a browser shows of each fragment, by the innerText rules: hidden content left out, line
// breaks by kind of block, characters GBK lacks by their closest GBK form.
TEST(HtmlToText, ReadsAsABrowserShowsIt) {
    // These rows show which content is hidden and which rule wins. Content under the hidden
    // attribute, display:none or visibility:hidden is left out. A visible child of a hidden parent
    // shows, but the parent's breaks do not. Nothing inside display:none shows. A closed details
    // keeps only its summary. The more specific rule wins, then the later one. Inline style beats
    // a rule, and a rule beats the hidden attribute. Zero-width characters vanish and leave no
    // break at either end. Blanks beside an image or input stay apart, which gives two blanks.
    // Textarea content is dropped. Options stand on lines of their own.
    const struct {
        const char* name;
        Text fragment;
        Text expected;
    } cases[] = {
        {"hidden attribute", "a<p hidden>b</p>c", "ac"},
        {"inline display:none", "a<span style=\"color:red; display : none\">b</span>c", "ac"},
        {"inline display:none, important and in capitals",
         "a<span style='DISPLAY:None !important'>b</span>c", "ac"},
        {"inline visibility:hidden", "a<span style=\"visibility:hidden\">b</span>c", "ac"},
        {"a visible child of a hidden parent shows, the parent's line breaks do not",
         "<div style=\"visibility:hidden\">a<span style=\"visibility:visible\">b</span>c</div>d",
         "bd"},
        {"nothing shows inside display:none",
         "<div style=\"display:none\">a<span style=\"visibility:visible\">b</span></div>c", "c"},
        {"hidden line breaks and cells",
         "a<br style=display:none>b<span style=visibility:hidden><br></span>c", "abc"},
        {"closed details keeps its summary",
         "<details><summary>S</summary>body<p>more</p></details>after", "S\r\nafter"},
        {"open details shows all", "<details open><summary>S</summary><p>body</p></details>",
         "S\r\n\r\nbody"},
        {"closed details without a summary", "a<details>b</details>", "a"},
        {"a style rule hides by class",
         "<style>.w { display: none }</style>a<span class=\"x w\">b</span>c", "ac"},
        {"rules too complex to apply are ignored",
         "<style>span:first-child{display:none} i + span{display:none} "
         "[class=w]{display:none} span ~ b{display:none}</style><span class=w>b</span><b>c</b>",
         "bc"},
        {"selector lists", "<style>.a, #b {display:none}</style><i class=a>1</i><i id=b>2</i>3",
         "3"},
        {"descendant and child combinators",
         "<style>div .w{display:none} p > b{visibility:hidden}</style>"
         "<div><span><i class=w>x</i></span></div><p><b>y</b><i><b>z</b></i></p>",
         "z"},
        {"tags, classes and ids combined",
         "<style>span.w#k{display:none}</style><span class=w id=k>a</span><span "
         "class=w>b</span><i class=w id=k>c</i>",
         "bc"},
        {"the more specific rule wins, then the later one",
         "<style>i.w{display:inline} .w{display:none} b{display:none} b{display:inline}</style>"
         "<i class=w>a</i><b>b</b>",
         "ab"},
        {"inline style over a rule, a rule over the hidden attribute",
         "<style>.w{display:none} p{display:block}</style><i class=w style=display:inline>a</i>"
         "<p hidden>b</p>",
         "a\r\n\r\nb"},
        {"at-rules and their blocks are ignored",
         "<style>@media screen{.w{display:none}} @import 'x'; .v{display:none}</style>"
         "<i class=w>a</i><i class=v>b</i>",
         "a"},
        {"noscript content left out", "a<noscript>b</noscript>c", "ac"},
        {"paragraphs, headings, lists, quotes and rules",
         "<h1>T</h1><p>a</p><h2>U</h2>b<ul><li>c</li><li>d</li></ul><blockquote>e</blockquote>"
         "<hr>f",
         "T\r\n\r\na\r\n\r\nU\r\nb\r\nc\r\nd\r\ne\r\nf"},
        {"tables", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "a\tb\r\nc\td"},
        {"em space indents keep the width of a hanzi", "&emsp;&emsp;\xD5\xFD",
         "\xA1\xA1\xA1\xA1\xD5\xFD"},
        {"en and thin spaces are blanks", "&ensp;a&thinsp;b", " a b"},
        {"copyright, yen and trade mark", "&copy;&yen;&trade;", "?\xA3\xA4TM"},
        {"zero-width characters vanish", "a&#x200B;b&zwj;c&#xFEFF;d&#x2060;e", "abcde"},
        {"zero-width characters at either end leave no line break there",
         "&#x200B;<p>a</p>&#xFEFF;", "a"},
        {"display:block makes lines of inline elements",
         utf8ToGbk("<span style=\"display:block\">块一</span><span style=\"display:block\">块二"
                   "</span>尾"),
         utf8ToGbk("块一\r\n块二\r\n尾")},
        {"list items, tables, rows and flow roots are blocks",
         "a<i style=display:list-item>b</i><i style=display:table>c</i>"
         "<i style=display:table-row>d</i><i style=display:flow-root>e</i>f",
         "a\r\nb\r\nc\r\nd\r\ne\r\nf"},
        {"display from a style rule", "<style>.b{display:block}</style>a<i class=b>b</i>c",
         "a\r\nb\r\nc"},
        {"table-cell separates with a tab",
         "<div><span style=display:table-cell>a</span><span style=display:table-cell>b</span>"
         "</div>c",
         "a\tb\r\nc"},
        {"inline and inline-block make blocks run inline",
         "<div style=display:inline>a</div><h1 style=display:inline-block>b</h1><li "
         "style=display:inline>c</li>d",
         "abcd"},
        {"an inline-block keeps the blanks beside it and drops those inside",
         "abc <span style=display:inline-block> x </span> def", "abc x def"},
        {"an inline display leaves a rule's block",
         "<style>i{display:block}</style>a<i "
         "style=display:inline>b</i>c",
         "abc"},
        {"an image shown as a block", "a<img style=display:block>b", "a\r\nb"},
        {"white-space:pre keeps blanks and line breaks",
         utf8ToGbk("<div style=\"white-space:pre\">甲  乙\n丙</div>"), utf8ToGbk("甲  乙\r\n丙")},
        {"pre-wrap and break-spaces as pre",
         "<span style=white-space:pre-wrap>a  b\nc</span> <span "
         "style=white-space:break-spaces>d  e</span>",
         "a  b\r\nc d  e"},
        {"pre-line keeps line breaks and collapses blanks",
         "<div style=white-space:pre-line>  a \t b  \n  c </div>", "a b\r\nc"},
        {"normal and nowrap collapse, also in a pre",
         "<pre style=white-space:normal>a  b\nc</pre><span style=white-space:nowrap>d  e\nf</span>",
         "a b c\r\nd e f"},
        {"white-space is inherited",
         "<div style=white-space:pre>a  <b>b  c</b><span style=white-space:normal>d  "
         "e</span></div>",
         "a  b  cd e"},
        {"white-space from style rules, inline style over them",
         "<style>.p{white-space:pre} div{white-space:pre}</style><i class=p>a  b</i>"
         "<div style=white-space:normal>c  d</div>",
         "a  b\r\nc d"},
        {"blanks beside an image stay apart", "abc <img src=x.png alt=pic> def", "abc  def"},
        {"an input's value is no text, the blanks beside it stay",
         "a <input value=v> b <input type=HIDDEN value=h> c", "a  b c"},
        {"no textarea content", "a<textarea>text</textarea>b <textarea>\n two\nlines</textarea>",
         "ab "},
        {"no fallback content of media, canvas, object or iframe",
         "a<video>v<p>p</p></video><audio controls>u</audio><canvas>c</canvas>"
         "<object>o</object><iframe>i</iframe>b",
         "ab"},
        {"an audio without controls is not shown at all", "a <audio>u</audio> b", "a b"},
        {"options of a select on lines of their own",
         utf8ToGbk("选<select><option>一</option><option>二</option></select>后"),
         utf8ToGbk("选\r\n一\r\n二\r\n后")},
        {"option groups: the options only",
         "a<select><optgroup label=g><option>x</option></optgroup><option>y</option></select>b",
         "a\r\nx\r\ny\r\nb"},
        {"an option outside a select", "a<option>x</option>b", "a\r\nx\r\nb"},
        {"a button's label runs inline as one box", "a<button> x </button>b", "axb"},
        {"equal weight: the later rule wins, for display and for visibility",
         "<style>.a{display:none} .b{display:inline} .c{visibility:visible} "
         ".d{visibility:hidden}</style><i class=\"b a\">1</i><i class=\"d c\">2</i>3",
         "13"},
    };
    // These rows check only the exact text, not line-break pairing.
    for (const auto& c : cases) {
        const Text text = htmlToText(c.fragment);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// Boxes whose line breaks follow from their element, their display, float and position, or
// their parent's display, as a browser's innerText gives them.
TEST(HtmlToText, ReadsBoxesAsTheirLayoutPlacesThem) {
    // These rows show how layout decides line breaks. A p keeps its blank lines when shown inline
    // or as an inline-block, but not as display:contents. A cell's tab comes before a p's blank
    // lines. Floats and absolute or fixed boxes are blocks, while float:none, relative and sticky
    // stay inline. Flex and grid items, and text runs beside them, are blocks. An inline grid of
    // text alone is not. Script, style, title, datalist and rp render when given a display other
    // than none. noscript, template, hidden inputs and audio without controls never render.
    const struct {
        const char* name;
        Text fragment;
        Text expected;
    } cases[] = {
        {"a p shown as an inline-block keeps its blank lines",
         "<div>123<p style='display:inline-block'>abc", "123\r\n\r\nabc"},
        {"a p shown inline keeps its blank lines", "a<p style=display:inline>b</p>c",
         "a\r\n\r\nb\r\n\r\nc"},
        {"a p made inline by a rule", "<style>p{display:inline}</style>a<p>b</p>c",
         "a\r\n\r\nb\r\n\r\nc"},
        {"a hidden inline p leaves no blank lines",
         "a<p style='display:inline;visibility:hidden'>b</p>c", "ac"},
        {"a p without a box of its own", "a<p style=display:contents>b</p>c", "abc"},
        {"a p shown as a cell: its tab comes before its blank lines",
         "<div><p style=display:table-cell>a</p><p style=display:table-cell>b</p></div>",
         "a\t\r\n\r\nb"},
        {"a block inside a cell ends its line before the tab",
         "<table><tr><td><div>a</div><td>b</table>", "a\r\n\tb"},
        {"a float is a block", "<div><div style='float:left'>abc</div>def", "abc\r\ndef"},
        {"an inline float is a block", "abc<span style=float:right>def</span>ghi",
         "abc\r\ndef\r\nghi"},
        {"a float from a rule", "<style>.f{float:inline-start}</style>abc<i class=f>def</i>ghi",
         "abc\r\ndef\r\nghi"},
        {"a floating inline-block is a block",
         "abc<span style='display:inline-block;float:left'>def</span>ghi", "abc\r\ndef\r\nghi"},
        {"float:none stays inline", "abc<span style=float:none>def</span>ghi", "abcdefghi"},
        {"absolute and fixed positions are blocks",
         "abc<span style=position:absolute>def</span>ghi<b style=position:fixed>jkl</b>",
         "abc\r\ndef\r\nghi\r\njkl"},
        {"relative and sticky positions stay inline",
         "abc<span style=position:relative>def</span><b style=position:sticky>ghi</b>",
         "abcdefghi"},
        {"a floating cell is no cell", "<table><tr><td>a</td><td style=float:left>b</td></table>",
         "a\r\nb"},
        {"flex items are blocks", "<div style='display:flex'><span>abc</span><span>def</span>",
         "abc\r\ndef"},
        {"grid items are blocks", "<div style='display:grid'><span>abc</span><span>def</span>",
         "abc\r\ndef"},
        {"text beside flex items", "<div style=display:flex>a<b>b</b>c</div>", "a\r\nb\r\nc"},
        {"the items of an inline flex container",
         "abc<span style=display:inline-flex><span>def</span><span>123</span></span>ghi",
         "abc\r\ndef\r\n123\r\nghi"},
        {"an inline grid of text alone stays in its line",
         "abc<span style=display:inline-grid>def</span>ghi", "abcdefghi"},
        {"the items' own children stay inline",
         "<div style=display:flex><span>a<i>b</i>c</span></div>", "abc"},
        {"a flex container from a rule",
         "<style>.f{display:-webkit-box}</style><div class=f><i>a</i><i>b</i></div>", "a\r\nb"},
        {"cells as flex items are blocks",
         "<div style=display:flex><i style=display:table-cell>a</i><i "
         "style=display:table-cell>b</i></div>",
         "a\r\nb"},
        {"the children of a box-less flex item are the items",
         "<div style=display:flex><span style=display:contents><i>a</i><i>b</i></span></div>",
         "a\r\nb"},
        {"an image as a flex item", "<div style=display:flex>a<img>b</div>", "a\r\nb"},
        {"a script with a display is rendered", "<div><script style='display:block'>abc</script>",
         "abc"},
        {"a style with a display is rendered", "<div><style style='display:block'>abc</style>",
         "abc"},
        {"an inline script in its line", "a<script style=display:inline>b</script>c", "abc"},
        {"a display from a rule shows scripts",
         "<style>script{display:block}</style>a<script>b</script>c", "a\r\nb\r\nc"},
        {"an rp with a display is rendered",
         utf8ToGbk("<ruby>漢<rp style=display:inline>(</rp><rt>kan</rt><rp "
                   "style=display:inline>)</rp></ruby>"),
         utf8ToGbk("漢(kan)")},
        {"an rp outside ruby", "<div>a<rp style='display:block'>b</rp>c", "a\r\nb\r\nc"},
        {"a title and a datalist with a display are rendered",
         "a<title style=display:block>t</title><datalist style=display:inline>d</datalist>b",
         "a\r\nt\r\ndb"},
        {"without a display, or with none, they stay hidden",
         "a<script style=color:red>b</script><style style=display:none>c</style><rp>d</rp>e", "ae"},
        {"noscript, template, hidden inputs and silent audio stay hidden with a display",
         "<div><noscript style='display:block'>a</noscript><template "
         "style='display:block'>b</template><input type=hidden style=display:block><audio "
         "style=display:block>c</audio>d",
         "d"},
        {"a collapsed cell's row still ends its line",
         "<table><tfoot><tr><td>footer</tfoot><thead><tr><td "
         "style='visibility:collapse'>thead</thead><tbody><tr><td>tbody</tbody></table>",
         "footer\r\n\r\ntbody"},
        {"an empty row ends its line", "<table><tr><td>a<tr><td><tr><td>b</table>", "a\r\n\r\nb"},
        {"a hidden row gives no line break",
         "<table><tr><td>a<tr style=visibility:hidden><td>b"
         "<tr><td>c</table>",
         "a\r\nc"},
        {"a row before a hidden last row ends its line",
         "<table><tr><td>a<tr style=visibility:hidden><td>b</table>c", "a\r\n\r\nc"},
        {"an inline table's rows",
         "<div>abc<span style='display:inline-table'><span style='display:table-row'>def</span>"
         "<span style='display:table-row'>123</span></span>ghi",
         "abcdef\r\n123ghi"},
        {"an inline table's rows and cells in row groups",
         "abc<span style=display:inline-table><i style=display:table-row-group><i "
         "style=display:table-row><i style=display:table-cell>d</i><i "
         "style=display:table-cell>e</i></i></i><i style=display:table-footer-group><i "
         "style=display:table-row>1</i></i></span>ghi",
         "abcd\te\r\n1ghi"},
        {"a table element shown as an inline table",
         "abc<table style=display:inline-table><tr><td>def<tr><td>123</table>ghi",
         "abcdef\r\n123ghi"},
        {"a table inside a cell counts its own rows",
         "<table><tr><td><table><tr><td>a<tr><td>b</table><tr><td>c</table>", "a\r\nb\r\n\r\nc"},
        {"a hidden first cell gives no tab",
         "<table><tr><td style=visibility:hidden>a<td>b</table>", "b"},
        {"a cell before a hidden last cell keeps its tab",
         "<table><tr><td>a<td style=visibility:hidden>b</table>", "a\t"},
    };
    // The table rows above also show that an empty row ends its line and a hidden row gives none.
    // An inline table breaks between its rows but not around itself. A hidden first cell gives no
    // tab, while the cell before a hidden last cell keeps its tab.
    for (const auto& c : cases) {
        const Text text = htmlToText(c.fragment);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(HtmlToText, ChapterShapeFeedsTheParagraphIndentRule) {
    const Text text = htmlToText(
        utf8ToGbk("&nbsp;&nbsp;&nbsp;&nbsp;第一段<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;第二段"));
    // After the indent rule, the first paragraph keeps four blanks. The blank line between the
    // paragraphs is gone, and the second paragraph's indent is two blanks.
    EXPECT_EQ(collapseParagraphIndents(text), utf8ToGbk("    第一段\r\n  第二段"));
}

// Nesting far deeper than a small stack could hold one frame per level for.
TEST(HtmlToText, DeepNestingNeedsNoDeepStack) {
    // One hundred thousand nested divs on a 256 KiB stack. A few bytes of stack per level would
    // already exceed it, so a conversion that recursed once per level would overflow.
    constexpr int kDepth = 100000;
    // Job carries both the input and the output through pthread_create's single void* argument.
    struct Job {
        Text fragment;
        Text text;
    } job;
    for (int i = 0; i < kDepth; ++i) job.fragment += "<div>";
    job.fragment += "x";
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create takes.
    const auto run = [](void* argument) -> void* {
        auto& j = *static_cast<Job*>(argument);
        j.text = htmlToText(j.fragment);
        return nullptr;
    };
    // ASSERT stops the test if the thread could not start, so join never runs on a thread that was
    // never created.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    // job.text is read only after join, once the thread that wrote it has finished.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(job.text, "x");
}
}  // namespace
}  // namespace zanbo
