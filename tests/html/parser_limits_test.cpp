/*
 * Checks limitForParser. It returns std::nullopt when markup can go to the parser unchanged, and
 * otherwise returns the bounded markup. The table covers trimming attributes from tags that carry
 * many, tags inside comments, scripts and foreign content, and caps on nesting depth, formatting
 * elements and stray end tags. The second test builds one tag with 160,000 attributes to check
 * that only the first rendering attribute is kept.
 */
#include "html/parser_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "support/repeated_markup.h"

namespace zanbo {
namespace {

using test::numbered;
using test::repeated;

TEST(BoundMarkup, Table) {
    // Sixteen numbered attributes from the support helper. Appended to a tag, they give it enough
    // attributes for trimming to start, while the short tags in the first cases keep everything.
    const std::string many = numbered(" a", "", 16);
    // The cases give the caps in numbers. Of 300 nested divs, 256 stay and the other 44 become br,
    // with 256 end tags kept. Of 300 spans, 256 stay. Twenty b tags in a p leave 12, and twenty
    // pairs of an i tag and a stray end tag keep 12 i tags. Each table cell starts the formatting
    // count afresh, so three cells of ten b tags pass unchanged.
    const struct {
        const char* name;
        std::string html;
        // std::nullopt means the input is expected back as it is, with nothing rewritten.
        std::optional<std::string> expected;
    } cases[] = {
        {"ordinary markup stays", "<p>a</p><div class=x id='y' style=\"z\">b<br/></div>",
         std::nullopt},
        {"a few attributes stay", "<a href=\"x\" class='c' title=t>x</a>", std::nullopt},
        {"of many attributes, those that show nothing go",
         "<a href=\"x\" class='c' title=t" + many + ">x</a>", "<a class='c'>x</a>"},
        {"a repeated attribute keeps its first value", "<p ID=a id=b hidden hidden" + many + ">x",
         "<p ID=a hidden>x"},
        {"a quoted > does not end the tag", "<div title=\"a>b\" id=x" + many + ">y</div>",
         "<div id=x>y</div>"},
        {"a quote inside a name is no quote", "<div a\"b" + many + ">c\" id=x>y",
         "<div>c\" id=x>y"},
        {"self-closing stays", "<img src=a hidden" + many + "/>", "<img hidden/>"},
        {"a control keeps what decides whether it shows",
         "<input value=v type=hidden" + many + "><audio controls" + many + ">",
         "<input type=hidden><audio controls>"},
        {"html and body keep no attributes", "<html a=1><body hidden>x", "<html><body>x"},
        {"tags in a comment are text of the comment", "<!--<a href=x>-->x", std::nullopt},
        {"tags in a script are text of the script", "<script>s='<a href=x>'</script>",
         std::nullopt},
        {"tags in a style inside svg are tags",
         "<svg><style><a href=x" + numbered(" a", "", 16) + "></a></style></svg>",
         "<svg><style><a></a></style></svg>"},
        {"no HTML tag ends foreign content in a fragment", "<svg><p>" + repeated("<b>", 20),
         std::nullopt},
        {"character data in foreign content is text", "<math><![CDATA[<html a>]]><html a>",
         "<math><![CDATA[<html a>]]><html>"},
        {"a tag cut off at the end stays as it is", "x<a href=\"y", std::nullopt},
        {"a thousand unclosed paragraphs", repeated("<p>x", 1000), std::nullopt},
        {"a thousand unclosed list items", "<ul>" + repeated("<li>x", 1000), std::nullopt},
        {"a thousand rows of unclosed cells", "<table>" + repeated("<tr><td>x<td>y", 1000),
         std::nullopt},
        {"a thousand unclosed headings", repeated("<h1>a<h2>b", 1000), std::nullopt},
        {"a thousand closed formatting elements", repeated("<b><i>x</i></b>", 1000), std::nullopt},
        {"nesting beyond the limit", repeated("<div>", 300) + "x" + repeated("</div>", 300),
         repeated("<div>", 256) + repeated("<br>", 44) + "x" + repeated("</div>", 256)},
        {"inline elements beyond the limit leave nothing", repeated("<span>", 300) + "x",
         repeated("<span>", 256) + "x"},
        {"formatting beyond the limit", "<p>" + repeated("<b>", 20) + "x",
         "<p>" + repeated("<b>", 12) + "x"},
        {"stray end tags close nothing", repeated("<i></x>", 20),
         repeated("<i></x>", 12) + repeated("</x>", 8)},
        {"a table cell does not close formatting outside its table",
         repeated("<b><table><td></b></table>", 20),
         repeated("<b><table><td></b></table>", 12) + repeated("<table><td></table>", 8)},
        {"cells start the count afresh", repeated("<table><td>" + repeated("<b>", 10), 3),
         std::nullopt},
    };
    // The case name goes with any failure.
    for (const auto& c : cases) EXPECT_EQ(limitForParser(c.html), c.expected) << c.name;
}

TEST(BoundMarkup, ManyAttributesKeepOnlyTheFirstRenderingOnes) {
    std::string html = "<p";
    // Each round adds an a attribute and a class attribute whose value differs every time. All
    // 80,000 a attributes go, and the later class attributes go as repeats of the first, leaving
    // class=c0.
    for (int i = 0; i < 80'000; ++i)
        html += " a" + std::to_string(i) + "=1 class=c" + std::to_string(i);
    html += ">x</p>";
    EXPECT_EQ(limitForParser(html), "<p class=c0>x</p>");
}

}  // namespace
}  // namespace zanbo
