/*
 * Serves the desktop notification interface on a given D-Bus bus address, on a thread of its own,
 * and records the notices it receives. The constructor starts serve and waits until serve reports
 * whether it connected, registered the object and became primary owner of the name. Only then is
 * loop_ set and the GLib main loop run, dispatching method calls to answer. mutex_ guards the
 * start state, loop_ and the recorded notices. The destructor stops the loop from inside its own
 * context, then joins the thread.
 */
#include "support/notification_server.h"

#include <gio/gio.h>

#include <memory>

namespace zanbo::test {
namespace {

// Introspection data for the object. Only the first interface is registered, and answer tells
// calls apart by method name.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
  </interface>
</node>)";

// Deleters, so unique_ptr releases each GLib object on every path out of serve.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

// Returns the configured capability list or fixed server information. For Notify, it records the
// app name, summary and body (children 0, 3 and 4) and always replies with id 1. Any other method,
// CloseNotification included, gets an empty reply.
void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* server = static_cast<NotificationServer*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const std::string& capability : server->capabilities()) {
            g_variant_builder_add(&list, "s", capability.c_str());
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "test-notices", "zanbo tests", "1.0", "1.2"));
    } else if (name == "Notify") {
        const gchar* appName = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        // "&s" borrows the strings from parameters, so record must take its own copies during this
        // call.
        g_variant_get_child(parameters, 0, "&s", &appName);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        server->record({appName, summary, body});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Handles method calls only; there are no properties to get or set.
const GDBusInterfaceVTable kVTable{answer, nullptr, nullptr, {}};

}  // namespace

// Lives on serve's stack. loop_ points to it only while serve can still run it.
struct NotificationServer::Loop {
    std::unique_ptr<GMainContext, MainContextUnref> context{g_main_context_new()};
    std::unique_ptr<GMainLoop, MainLoopUnref> loop{g_main_loop_new(context.get(), FALSE)};
};

NotificationServer::NotificationServer(std::string busAddress,
                                       std::vector<std::string> capabilities)
    : busAddress_(std::move(busAddress)), capabilities_(std::move(capabilities)) {
    // The wait below holds the constructor until serve has called started, so serving() is settled
    // when a test first reads it.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return !starting_; });
}

NotificationServer::~NotificationServer() {
    {
        // Through the loop's own context: a quit asked before the loop runs would be lost.
        std::lock_guard lock(mutex_);
        // loop_ is null when the server never served or has already stopped; the thread then ends
        // by itself.
        if (loop_) {
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_->loop.get(), nullptr);
            // Attached while mutex_ is held, so serve cannot clear loop_ between the check and the
            // attach.
            g_source_attach(quit, loop_->context.get());
            g_source_unref(quit);
        }
    }
    thread_.join();
}

bool NotificationServer::serving() const {
    std::lock_guard lock(mutex_);
    return serving_;
}

std::vector<ReceivedNotice> NotificationServer::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

void NotificationServer::record(ReceivedNotice notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
}

void NotificationServer::serve() {
    Loop loop;
    // Calls to the object are dispatched in the context that is the thread's default when it
    // is registered.
    g_main_context_push_thread_default(loop.context.get());
    // Called once on every path, to release the waiting constructor. loop_ is set only when the
    // loop will run, so the destructor posts a quit only to such a loop.
    const auto started = [this, &loop](bool serving) {
        std::lock_guard lock(mutex_);
        starting_ = false;
        serving_ = serving;
        if (serving) loop_ = &loop;
        started_.notify_all();
    };

    GError* error = nullptr;
    // Connects synchronously, so a failure is known before started is called. The error is freed
    // either way.
    const std::unique_ptr<GDBusConnection, GObjectUnref> connection(
        g_dbus_connection_new_for_address_sync(
            busAddress_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
    const std::unique_ptr<GError, GErrorFree> connectError(error);
    const std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(
        g_dbus_node_info_new_for_xml(kInterface, nullptr));
    guint registration = 0;
    // Each step runs only if the one before worked; any failure leaves owned false, and the thread
    // goes straight to cleanup.
    if (connection && node) {
        registration = g_dbus_connection_register_object(
            connection.get(), "/org/freedesktop/Notifications", node->interfaces[0], &kVTable, this,
            nullptr, nullptr);
    }
    bool owned = false;
    if (registration != 0) {
        // Asked synchronously, so the name is ours before a test sends anything.
        error = nullptr;
        const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
            connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
        const std::unique_ptr<GError, GErrorFree> requestError(error);
        guint32 result = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &result);
        owned = result == 1;  // the primary owner
    }
    started(owned);
    // Blocks until the quit posted by the destructor.
    if (owned) g_main_loop_run(loop.loop.get());
    {
        // Cleared before Loop is destroyed when this function returns.
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
    }
    // Undoes the setup in reverse order: unregister, close the connection, then pop the
    // thread-default context.
    if (registration != 0) g_dbus_connection_unregister_object(connection.get(), registration);
    if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    g_main_context_pop_thread_default(loop.context.get());
}

}  // namespace zanbo::test
