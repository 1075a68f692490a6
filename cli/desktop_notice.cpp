#include "cli/desktop_notice.h"

#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cli/terminal_text.h"

namespace zanbo {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<gchar, GFree>;

struct GStringListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_free); }
};
using GStringList = std::unique_ptr<GList, GStringListFree>;

// The name libnotify sends as the sending program's.
constexpr const char* kApplicationName = "zanbo-cli";

// libnotify is set up for one notice and let go after it.
class NotifyUse {
public:
    NotifyUse() : ready_(notify_init(kApplicationName) != FALSE) {}
    ~NotifyUse() {
        if (ready_) notify_uninit();
    }
    NotifyUse(const NotifyUse&) = delete;
    NotifyUse& operator=(const NotifyUse&) = delete;

    bool ready() const { return ready_; }

private:
    bool ready_;
};

// libnotify warns on standard error when no server answers; the notice says nothing of itself.
class QuietLibnotify {
public:
    QuietLibnotify()
        : handler_(g_log_set_handler(
              "libnotify",
              static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                          G_LOG_FLAG_RECURSION),
              [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr)) {}
    ~QuietLibnotify() { g_log_remove_handler("libnotify", handler_); }
    QuietLibnotify(const QuietLibnotify&) = delete;
    QuietLibnotify& operator=(const QuietLibnotify&) = delete;

private:
    guint handler_;
};

// Where GLib would look for the session bus, short of starting one: D-Bus's own variable, else
// the socket a systemd user session keeps.
bool hasSessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime == '\0') return false;
    struct stat status {};
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool serverReadsMarkup() {
    const GStringList capabilities(notify_get_server_caps());
    for (const GList* item = capabilities.get(); item; item = item->next) {
        if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) return true;
    }
    return false;
}

}  // namespace

std::string desktopNoticeBody(const std::vector<ArrivedChapters>& books, bool markup) {
    std::string body;
    for (const ArrivedChapters& book : books) {
        if (book.added <= 0) continue;
        std::string title = printableText(book.title);
        if (markup) title = OwnedText(g_markup_escape_text(title.c_str(), -1)).get();
        if (!body.empty()) body += '\n';
        body += "《" + title + "》 新增 " + std::to_string(book.added) + " 章";
    }
    return body;
}

DesktopNoticeResult sendDesktopNotice(const std::vector<ArrivedChapters>& books) {
    if (desktopNoticeBody(books, false).empty()) return DesktopNoticeResult::NothingNew;
    if (!hasSessionBus()) return DesktopNoticeResult::NoSessionBus;

    // libnotify speaks over the process's shared session connection. Taken here first, so that
    // a bus that cannot be reached fails quietly, and so that a bus that goes away later does
    // not end the process, as GLib's shared connections otherwise do.
    GError* rawError = nullptr;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    const GErrorPtr busError(rawError);
    if (!bus) return DesktopNoticeResult::NoSessionBus;
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    const QuietLibnotify quiet;
    const NotifyUse notify;
    if (!notify.ready()) return DesktopNoticeResult::NotDelivered;
    const std::string body = desktopNoticeBody(books, serverReadsMarkup());
    const GObjectPtr<NotifyNotification> notice(
        notify_notification_new(kDesktopNoticeSummary, body.c_str(), nullptr));
    if (!notice) return DesktopNoticeResult::NotDelivered;
    rawError = nullptr;
    const bool shown = notify_notification_show(notice.get(), &rawError) != FALSE;
    const GErrorPtr showError(rawError);
    return shown ? DesktopNoticeResult::Sent : DesktopNoticeResult::NotDelivered;
}

}  // namespace zanbo
