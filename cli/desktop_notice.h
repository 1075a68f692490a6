#pragma once

#include <string>
#include <vector>

namespace zanbo {

// A book that an update brought new chapters to.
struct ArrivedChapters {
    // As UTF-8.
    std::string title;
    long long added = 0;
};

// How sending the desktop notice ended. Nothing of it is printed: a notice is an extra, and an
// update without a desktop session says no more than its normal output.
enum class DesktopNoticeResult : unsigned char {
    Sent,
    // No book got a chapter, so there is nothing to tell.
    NothingNew,
    // The run has no session bus to send it on.
    NoSessionBus,
    // The bus or the notification server did not take it.
    NotDelivered,
};

// The notice's summary: the program's name.
inline constexpr const char* kDesktopNoticeSummary = "Zanbo小说网下载器";

// The notice's body, one line "《书名》 新增 N 章" for each book that got chapters, in the
// order given. A title is made safe first: control characters become "?", ill-formed UTF-8
// U+FFFD. With markup, for a server that reads the body as markup, the title's "<", ">", "&"
// and quotes are escaped, so a title shows as the site wrote it.
std::string desktopNoticeBody(const std::vector<ArrivedChapters>& books, bool markup);

// Sends one desktop notification through libnotify when some book got chapters. Without a
// session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus) it tries nothing. Blocks
// until the server has answered.
DesktopNoticeResult sendDesktopNotice(const std::vector<ArrivedChapters>& books);

}  // namespace zanbo
