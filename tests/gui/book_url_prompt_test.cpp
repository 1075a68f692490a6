#include "app/book_url_prompt.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <vector>

#include "app/main_window.h"
#include "support/gui_test_support.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

using test::childNamed;
using test::DialogAnswerer;
using test::typeText;

using Answer = std::function<void(QWidget&)>;

void cancel(QWidget& box) {
    childNamed<QPushButton>(box, QStringLiteral("cancelButton"))->click();
}

Answer confirmTyped(const QString& text) {
    return [text](QWidget& box) {
        auto* answer = childNamed<QLineEdit>(box, QStringLiteral("answer"));
        answer->selectAll();
        answer->del();
        typeText(*answer, text);
        childNamed<QPushButton>(box, QStringLiteral("confirmButton"))->click();
    };
}

// Plays the answers in order, one per input box shown.
class PromptScript {
public:
    explicit PromptScript(std::vector<Answer> answers)
        : answers_(std::move(answers)), answerer_(QStringLiteral("inputBox"), [this](QWidget& box) {
              ASSERT_LT(next_, answers_.size()) << "asked more often than expected";
              answers_[next_++](box);
          }) {}
    std::size_t shown() const { return next_; }

private:
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    DialogAnswerer answerer_;
};

TEST(BookUrlPromptTest, AsksAgainUntilAnAnswerBeforeTheMainWindowAppears) {
    BookState book;
    MainWindow window;
    std::vector<bool> windowShownAtPrompt;
    const auto seen = [&](Answer answer) -> Answer {
        return [&windowShownAtPrompt, &window, answer](QWidget& box) {
            windowShownAtPrompt.push_back(window.isVisible());
            answer(box);
        };
    };
    PromptScript script({
        seen(cancel),
        seen([](QWidget& box) { box.close(); }),
        seen(cancel),
        seen(confirmTyped(QString())),
        seen(confirmTyped(QStringLiteral("   "))),
    });
    window.setHandlers({.created = [&book] { promptForBookUrl(book); }});
    window.open();
    EXPECT_EQ(script.shown(), 5u);
    EXPECT_EQ(windowShownAtPrompt, std::vector<bool>(5, false));
    EXPECT_TRUE(window.isVisible());
    // Blanks only are not empty: kept as typed.
    EXPECT_EQ(book.bookUrl, "   ");
}

TEST(BookUrlPromptTest, StoresTheSampleAddressWhenConfirmedUnchanged) {
    BookState book;
    PromptScript script({[](QWidget& box) {
        childNamed<QPushButton>(box, QStringLiteral("confirmButton"))->click();
    }});
    promptForBookUrl(book);
    EXPECT_EQ(book.bookUrl, "http://www.example.com/book/2/2593/");
}

TEST(BookUrlPromptTest, StoresTheAddressInGbkWithoutAddingASlash) {
    BookState book;
    PromptScript script({confirmTyped(QStringLiteral("http://www.example.com/书/12"))});
    promptForBookUrl(book);
    EXPECT_EQ(book.bookUrl, utf8ToGbk("http://www.example.com/书/12"));
}

TEST(BookUrlPromptTest, DoesNotAskWhenTheAddressIsAlreadySet) {
    BookState book;
    book.bookUrl = "http://www.example.com/book/1/";
    PromptScript script({});
    promptForBookUrl(book);
    EXPECT_EQ(script.shown(), 0u);
    EXPECT_EQ(book.bookUrl, "http://www.example.com/book/1/");
}

}  // namespace
}  // namespace zanbo
