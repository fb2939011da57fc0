// The tool's application object and clipboard on Qt Widgets.
#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/tool_widgets.h"
#include "platform/tool_ui.h"

namespace zendra::platform {
namespace {

// Without a display Qt cannot make the application object and ends the program with
// abort(), a core dump and several lines about platform plugins. While the object is made,
// Qt's messages are held back: at that fatal one the user gets one line saying why (Qt's
// first warning, which names the display it could not reach) and exit status 1. When the
// object is made, the held messages go where they would have gone.
class StartupMessages {
public:
    StartupMessages() { previous_ = qInstallMessageHandler(&StartupMessages::take); }
    ~StartupMessages() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        for (const Held& held : held_) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category.c_str());
            previous_(held.type, context, held.message);
        }
        held_.clear();
    }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

private:
    struct Held {
        QtMsgType type;
        std::string category;
        QString message;
    };

    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(mutex_);
        if (type != QtFatalMsg) {
            held_.push_back({type, context.category != nullptr ? context.category : "", message});
            return;
        }
        QString reason = message;
        for (const Held& held : held_) {
            if (held.type == QtWarningMsg || held.type == QtCriticalMsg) {
                reason = held.message;
                break;
            }
        }
        reason = reason.simplified();
        if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM")) {
            reason += QStringLiteral(" (DISPLAY is not set)");
        }
        std::fprintf(stderr, "mkgroup needs a graphical display: %s\n",
                     reason.toLocal8Bit().constData());
        std::_Exit(1);
    }

    static bool unset(const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    }

    static inline std::mutex mutex_;
    static inline std::vector<Held> held_;
    static inline QtMessageHandler previous_ = nullptr;
};

class QtToolApplication final : public ToolApplication {
public:
    // A test may have made the application object already; then it is used as it is.
    QtToolApplication(int& argc, char** argv) {
        if (QApplication::instance() == nullptr) {
            StartupMessages held_back;
            owned_ = std::make_unique<QApplication>(argc, argv);
        }
        QApplication::setApplicationName(QStringLiteral("mkgroup"));
        // Closing the creation window ends the program; the success window is never the
        // last one open.
        QApplication::setQuitOnLastWindowClosed(true);
    }

    int run() override { return QApplication::exec(); }

    void terminate() override { QApplication::quit(); }

    void post(std::function<void()> task) override {
        QTimer::singleShot(0, QApplication::instance(), std::move(task));
    }

private:
    std::unique_ptr<QApplication> owned_;
};

class QtClipboard final : public Clipboard {
public:
    void set_text(std::u16string_view text) override {
        QGuiApplication::clipboard()->setText(to_qstring(text));
    }
};

}  // namespace

std::unique_ptr<ToolApplication> make_tool_application(int& argc, char** argv) {
    return std::make_unique<QtToolApplication>(argc, argv);
}

// Qt owns what it puts on the X clipboard through a window of its own.
std::unique_ptr<Clipboard> make_clipboard(const SuccessWindow&) {
    return std::make_unique<QtClipboard>();
}

}  // namespace zendra::platform
