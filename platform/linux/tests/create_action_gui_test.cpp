// The create button of the real creation window (offscreen), against a fake registration
// server that records every request, with the settings files in a temporary folder.
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/text.h"
#include "platform/adapters.h"
#include "platform/http_client.h"
#include "platform/tool_ui.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_files.h"
#include "tool/application_errors.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroupsuccess.h"
#include "tool/random_generator.h"

namespace zendra {
namespace {

using platform::MkgroupField;
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const QString main_caption = QStringLiteral("创建一个虚拟网络");
const QString success_caption = QStringLiteral("恭喜您,网络创建成功");

// The program's own application object, made in main.
platform::ToolApplication* tool_application = nullptr;

// Stands in for the application object so that the create action's end of the program is
// seen rather than carried out.
class RecordingApplication : public platform::ToolApplication {
public:
    int run() override { return 0; }
    void terminate() override { ++terminated; }
    void post(std::function<void()> task) override { QTimer::singleShot(0, qApp, std::move(task)); }
    int terminated = 0;
};

// What the success window showed while it was open.
struct SuccessSeen {
    QString edit1;
    QString edit2;
    QString memo;
};

// Watches for modal windows while a press runs: records and closes every message box,
// records and closes the success window.
class ModalWatcher {
public:
    ModalWatcher() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    std::vector<std::u16string> messages;
    std::vector<SuccessSeen> successes;
    // Called with the success window while it is open, before it is closed.
    std::function<void(QWidget*)> on_success;
    // Called once, at the first poll, while a press waits for the server.
    std::function<void()> during_press;

private:
    void poll() {
        if (during_press) std::exchange(during_press, nullptr)();
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->text().toStdU16String());
            box->done(QMessageBox::Ok);
            return;
        }
        if (modal->windowTitle() == success_caption) {
            SuccessSeen seen;
            if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("Edit1")))
                seen.edit1 = edit->text();
            if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("Edit2")))
                seen.edit2 = edit->text();
            if (auto* memo = modal->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))
                seen.memo = memo->toPlainText();
            if (on_success) on_success(modal);
            successes.push_back(seen);
            modal->close();
            return;
        }
        ADD_FAILURE() << "unexpected modal window " << modal->windowTitle().toStdString();
        modal->close();
    }
    QTimer timer_;
};

struct Entries {
    std::u16string netname;
    std::u16string passwd;
    std::u16string email;
    std::u16string mngpasswd;
    std::u16string ip = u"10.150.3.0";
    std::u16string netmask = u"255.255.255.0";
};

class CreateActionGui : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "create-action-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        appdata_ = dir;
        setenv("ZENDRA_COMMON_APPDATA", appdata_.c_str(), 1);
        window_ = platform::make_mkgroup_window();
        success_window_ = platform::make_success_window(*window_);
        clipboard_ = platform::make_clipboard(*success_window_);
        addokfrm_ = std::make_unique<Taddokfrm>(*success_window_, *clipboard_);
        mkgroupfrm_ = std::make_unique<Tmkgroupfrm>(
            *window_, *addokfrm_, application_, platform::make_http_client(), *adapters_, random_);
        window_->show();
    }

    void TearDown() override {
        mkgroupfrm_.reset();
        addokfrm_.reset();
        unsetenv("ZENDRA_REGISTRATION_SERVER");
        unsetenv("ZENDRA_COMMON_APPDATA");
        fs::remove_all(appdata_);
    }

    void serve(std::string_view replies) {
        server_ = std::make_unique<testing::FakeHttpServer>(replies);
        setenv("ZENDRA_REGISTRATION_SERVER", server_->host_port().c_str(), 1);
    }

    void fill(const Entries& e) {
        window_->set_text(MkgroupField::Edit1, e.netname);
        window_->set_text(MkgroupField::Edit2, e.passwd);
        window_->set_text(MkgroupField::Edit3, e.email);
        window_->set_text(MkgroupField::Edit4, e.mngpasswd);
        window_->set_text(MkgroupField::Edit5, e.ip);
        window_->set_text(MkgroupField::Edit6, e.netmask);
    }

    QWidget* main_window() const {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowTitle() == main_caption && w->isVisible()) return w;
        }
        return nullptr;
    }

    QPushButton* create_button() const {
        QWidget* top = main_window();
        return top == nullptr ? nullptr : top->findChild<QPushButton*>(QStringLiteral("Button1"));
    }

    // Clicks the create button as the mouse does; returns when the action has ended.
    void press() {
        QPushButton* button = create_button();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // One press with the server answering `reply` (JSON string text) to filled-in fields;
    // the messages the action showed.
    std::vector<std::u16string> press_with_reply(const std::string& reply) {
        serve(std::string(R"({"/Mkgroup.php": {"body": ")") + reply + R"("}})");
        fill({u"home", u"secret1", u"", u"manage1"});
        ModalWatcher watcher;
        press();
        return watcher.messages;
    }

    // The edit field that holds the keyboard focus of the creation window.
    QLineEdit* focused_edit() const {
        return qobject_cast<QLineEdit*>(main_window()->focusWidget());
    }
    QLineEdit* edit(const char* name) const {
        return main_window()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    fs::path data_dir() const { return appdata_ / "zendra"; }

    fs::path appdata_;
    std::unique_ptr<testing::FakeHttpServer> server_;
    std::unique_ptr<platform::MkgroupWindow> window_;
    std::unique_ptr<platform::SuccessWindow> success_window_;
    std::unique_ptr<platform::Clipboard> clipboard_;
    std::unique_ptr<Taddokfrm> addokfrm_;
    RecordingApplication application_;
    // Never asked here: the address field is filled by each test.
    std::unique_ptr<platform::AdapterQuery> adapters_ = platform::make_adapter_query();
    ClockSeededRandom random_;
    std::unique_ptr<Tmkgroupfrm> mkgroupfrm_;
};

TEST_F(CreateActionGui, InputTestsInOrderWithTheirMessageAndFocus) {
    struct Row {
        const char* what;
        Entries entries;
        std::u16string message;
        const char* focus;
    };
    const std::u16string name_message = u"网络名称至少要4位字母与数字的组合";
    const std::u16string password_message = u"至少需要4位以上的密码";
    const std::u16string same_message = u"为了您的网络安全,请不要使用相同的网络密码和管理密码";
    const Row rows[] = {
        {"name of three letters with blanks",
         {u"  abc \t", u"secret1", u"", u"manage1"},
         name_message,
         "Edit1"},
        {"empty name", {u"", u"secret1", u"", u"manage1"}, name_message, "Edit1"},
        {"short network password", {u"home", u" abc ", u"", u"manage1"}, password_message, "Edit2"},
        {"both passwords short", {u"home", u"ab", u"", u"ab"}, password_message, "Edit2"},
        {"short management password",
         {u"home", u"secret1", u"", u"abc"},
         password_message,
         "Edit4"},
        {"same passwords up to blanks",
         {u"home", u" secret1", u"", u"secret1 "},
         same_message,
         "Edit2"},
        {"everything short", {u"a", u"b", u"", u"c"}, name_message, "Edit1"},
    };
    serve(R"({"*": {"body": "1|unexpected"}})");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The focus starts elsewhere, so that moving it shows.
        edit("Edit3")->setFocus();
        fill(row.entries);
        ModalWatcher watcher;
        press();
        EXPECT_EQ(watcher.messages, std::vector<std::u16string>{row.message});
        EXPECT_EQ(focused_edit(), edit(row.focus));
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(CreateActionGui, PasswordsDifferingInLetterCaseAndChineseNamePassTheTests) {
    serve(R"({"/Mkgroup.php": {"body": "1|refused"}})");
    fill({u"虚拟网络", u"Secret", u"", u"secret"});
    ModalWatcher watcher;
    press();
    EXPECT_EQ(watcher.messages, std::vector<std::u16string>{u"refused"});
    ASSERT_EQ(server_->requests().size(), 1u);
    // Each Chinese character goes out as one question mark.
    EXPECT_NE(
        server_->requests()[0].find("name=\"netname\"\r\nContent-Type: text/plain\r\n"
                                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n????\r\n"),
        std::string::npos);
}

TEST_F(CreateActionGui, RefusalShowsTheServersTextAndWritesNothing) {
    struct Row {
        const char* reply;
        std::u16string message;
    };
    const Row rows[] = {
        {R"(1|taken)", u"taken"},
        {R"(1|name is taken)", u"name"},
        {R"(1|\"name is taken\")", u"name is taken"},
        {"1|", u""},
        {"\\ufeff1|\\u540d\\u79f0\\u5df2\\u5b58\\u5728", u"名称已存在"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(press_with_reply(row.reply), std::vector<std::u16string>{row.message});
        EXPECT_EQ(server_->requests().size(), 1u);
    }
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_EQ(application_.terminated, 0);
}

TEST_F(CreateActionGui, PressingAgainSendsANewRequestWithTheCookiesOfTheRun) {
    serve(R"({"/Mkgroup.php": {"headers": ["Set-Cookie: sid=42; path=/"], "body": "1|again"}})");
    fill({u"home", u"secret1", u"", u"manage1"});
    for (int i = 0; i < 2; ++i) {
        ModalWatcher watcher;
        press();
        EXPECT_EQ(watcher.messages, std::vector<std::u16string>{u"again"});
    }
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nCookie: sid=42\r\n"), std::string::npos);
}

TEST_F(CreateActionGui, NetworkErrorWhenTheServerIsDownOrFails) {
    struct Row {
        const char* what;
        const char* replies;
        bool stop_server;
    };
    const Row rows[] = {
        {"server down", "{}", true},
        {"status 500", R"({"/Mkgroup.php": {"status": 500, "body": "0"}})", false},
        {"status 404", R"({"*": {"status": 404, "body": "0"}})", false},
        {"connection dropped", R"({"/Mkgroup.php": {"drop": true}})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        serve(row.replies);
        if (row.stop_server) server_.reset();  // nothing listens on its port any more
        fill({u"home", u"secret1", u"", u"manage1"});
        ModalWatcher watcher;
        press();
        EXPECT_EQ(watcher.messages, std::vector<std::u16string>{u"网络错误"});
    }
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(CreateActionGui, RepliesWithoutTheItemsTheActionNeeds) {
    struct Row {
        const char* reply;
        std::vector<std::u16string> messages;
    };
    const Row rows[] = {
        {"", {u"List index out of bounds (0)"}},
        {" \\r\\n", {u"List index out of bounds (0)"}},
        {"1", {u"List index out of bounds (1)"}},
        {"00", {}},
        {"|0", {}},
        {"created", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(press_with_reply(row.reply), row.messages);
    }
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_EQ(application_.terminated, 0);
}

TEST_F(CreateActionGui, SecondPressWhileTheFirstWaitsIsRefused) {
    serve(R"({"/Mkgroup.php": {"stall": 1.5, "body": "1|busy"}})");
    fill({u"home", u"secret1", u"", u"manage1"});
    ModalWatcher watcher;
    int nested_clicks = 0;
    watcher.during_press = [&] {
        ++nested_clicks;
        QTest::mouseClick(create_button(), Qt::LeftButton);
    };
    press();
    EXPECT_EQ(nested_clicks, 1);
    EXPECT_EQ(watcher.messages, std::vector<std::u16string>{u"busy"});
    EXPECT_EQ(server_->requests().size(), 1u);
}

// The lines of one section of an INI text, without their line ends; empty when absent.
std::vector<std::string> section_lines(const std::string& ini, const std::string& section) {
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < ini.size()) {
        std::size_t end = ini.find('\n', pos);
        if (end == std::string::npos) end = ini.size();
        std::string line = ini.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = end + 1;
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && !line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string value_of(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "<missing>";
}

TEST_F(CreateActionGui, SuccessRecordsTheNetworkShowsTheSuccessWindowAndEnds) {
    write_file(data_dir() / "nets.ini",
               "[office]\r\nautoconnect=1\r\nisnew=1\r\n"
               "[my net]\r\nautoconnect=0\r\nnetip=1\r\nmac=AA-BB\r\nisnew=1\r\nextra=kept\r\n");
    serve(R"({"/Mkgroup.php": {"body": "0|welcome"}})");
    const Entries entries{u" My Net ", u"Pass Word",  u"",
                          u"manage1",  u"10.150.3.0", u"255.255.255.0"};
    fill(entries);
    ModalWatcher watcher;
    const char* screenshot = std::getenv("ZENDRA_SCREENSHOT");
    watcher.on_success = [&](QWidget* w) {
        if (screenshot != nullptr) {
            EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(screenshot)));
        }
    };
    press();

    EXPECT_TRUE(watcher.messages.empty());
    ASSERT_EQ(watcher.successes.size(), 1u);
    EXPECT_EQ(watcher.successes[0].edit1, QStringLiteral(" My Net "));
    EXPECT_EQ(watcher.successes[0].edit2, QStringLiteral("Pass Word"));
    EXPECT_EQ(watcher.successes[0].memo.toStdU16String(), [] {
        std::u16string text = invitation_text(u" My Net ", u"Pass Word");
        std::replace(text.begin(), text.end(), u'\r', u'\n');
        return text;
    }());
    EXPECT_EQ(application_.terminated, 1);

    const std::string nets = read_file(data_dir() / "nets.ini");
    EXPECT_EQ(section_lines(nets, "office"),
              (std::vector<std::string>{"autoconnect=1", "isnew=0"}));
    const auto lines = section_lines(nets, "my net");
    const std::string jointime = value_of(lines, "jointime");
    EXPECT_NE(str_to_date_time(utf8_to_utf16(jointime)), 0.0) << jointime;
    const std::string digest = utf16_to_utf8(md5_hex(u"my net" + md5_hex(u"pass word")));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "autoconnect=1",
                         "netip=177603328",
                         "mac=",
                         "isnew=0",
                         "extra=kept",
                         "jointime=" + jointime,
                         "connecttime=" + utf16_to_utf8(date_time_to_str(0)),
                         "mask=4294967040",
                         "staticip=0",
                         "staticmask=0",
                         "passwd=" + digest,
                     }));
    EXPECT_EQ(read_file(data_dir() / "setting.ini"), "[common]\r\ncurrentnet=my net\r\n");
}

TEST_F(CreateActionGui, NewNetworkInAFreshDataDirectory) {
    serve(R"({"/Mkgroup.php": {"body": "0"}})");
    fill({u"Home", u"secret1", u"me@example.org", u"manage1", u"10.1.2", u"255.255.0.0"});
    ModalWatcher watcher;
    press();
    ASSERT_EQ(watcher.successes.size(), 1u);
    const std::string nets = read_file(data_dir() / "nets.ini");
    const auto lines = section_lines(nets, "home");
    ASSERT_EQ(lines.size(), 10u) << nets;
    const std::vector<std::string> keys = {"autoconnect", "jointime", "connecttime", "netip",
                                           "mask",        "staticip", "staticmask",  "mac",
                                           "isnew",       "passwd"};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(keys[i] + "=")) << lines[i];
    // A network address of three parts is stored as 0, without an error.
    EXPECT_EQ(value_of(lines, "netip"), "0");
    EXPECT_EQ(value_of(lines, "mask"), "4294901760");
    EXPECT_EQ(read_file(data_dir() / "setting.ini"), "[common]\r\ncurrentnet=home\r\n");
    EXPECT_TRUE(fs::exists(data_dir() / "adapters.ini"));
}

// Replies to the create request held back until the test lets them go: `json_body` is the
// reply's body as JSON text.
std::string held_reply(const fs::path& release, const std::string& json_body) {
    return R"({"/Mkgroup.php": {"hold": ")" + release.string() + R"(", "body": ")" + json_body +
           R"("}})";
}

// What the user does while the request waits: they click into the name field and type, and
// the create action goes on afterwards as if nothing had come. Each key is handed to the
// window as the system hands it and handled before the next line runs, so the checks below
// see what the keys did, not keys still on their way. The same keys sent to the field
// itself are dropped too. The wait cursor shows meanwhile, and goes with the request.
TEST_F(CreateActionGui, InputDuringTheRequestIsDroppedUnderTheWaitCursor) {
    const fs::path release = appdata_ / "release";
    serve(held_reply(release, "1|busy"));
    fill({u"home", u"secret1", u"", u"manage1"});
    ModalWatcher watcher;
    bool during_request = false;
    watcher.during_press = [&] {
        during_request = server_->requests().size() == 1;
        const QCursor* cursor = QApplication::overrideCursor();
        EXPECT_TRUE(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        QWidget* form = main_window();
        QLineEdit* name = edit("Edit1");
        QWindow* window = form->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {}, name->mapTo(form, name->rect().center()));
        QTest::keyClick(window, 'X');
        QTest::keyClick(window, 'Y');
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClicks(name, "XY");
        EXPECT_EQ(name->text(), QStringLiteral("home"));
        EXPECT_NE(form->focusWidget(), name);
        write_file(release, "");
    };
    press();
    EXPECT_TRUE(during_request);
    EXPECT_EQ(watcher.messages, std::vector<std::u16string>{u"busy"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window_->text(MkgroupField::Edit1), u"home");
    // The window takes input again.
    QLineEdit* name = edit("Edit1");
    QTest::keyClicks(name, "Z");
    EXPECT_EQ(name->text(), QStringLiteral("homeZ"));
}

// Straight at the window, without a request on the wire: text dragged onto a field during
// the request is dropped like typed text, and a key still queued when the request ends (as
// one pressed just when the reply comes) is dropped instead of reaching the field after it.
TEST_F(CreateActionGui, DropsAndInputQueuedAtTheEndOfTheRequestAreDropped) {
    window_->set_text(MkgroupField::Edit1, u"home");
    QLineEdit* name = edit("Edit1");
    name->setFocus();
    name->setCursorPosition(4);
    const QPointF inside = QRectF(name->rect()).center();
    QMimeData dragged;
    dragged.setText(QStringLiteral("dropped"));

    // Text dragged from elsewhere and dropped onto the field, as the system hands it over.
    const auto drag_and_drop = [&] {
        QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, {});
        QCoreApplication::sendEvent(name, &enter);
        QDragMoveEvent move(inside.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, {});
        QCoreApplication::sendEvent(name, &move);
        QDropEvent drop(inside, Qt::CopyAction, &dragged, Qt::LeftButton, {});
        QCoreApplication::sendEvent(name, &drop);
    };

    window_->begin_request();
    drag_and_drop();
    EXPECT_EQ(name->text(), QStringLiteral("home"));
    QCoreApplication::postEvent(
        name, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
    EXPECT_FALSE(window_->end_request());
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(), QStringLiteral("home"));

    // After the request the same drop reaches the field.
    drag_and_drop();
    EXPECT_EQ(name->text(), QStringLiteral("homedropped"));
}

// The window is closed while the server holds its reply back, under the program's own
// application object. The program must end once the request is over. A network the server
// created meanwhile is recorded whole, since the server now holds its name, and when it
// cannot be recorded (the data folder has become a file) the user is told why before the
// end. A refusal, or a reply without items, created nothing: nothing is written, nothing
// is shown.
TEST_F(CreateActionGui, ClosingTheWindowWhileTheRequestWaitsEndsTheProgramAfterIt) {
    mkgroupfrm_ = std::make_unique<Tmkgroupfrm>(*window_, *addokfrm_, *tool_application,
                                                platform::make_http_client(), *adapters_, random_);
    struct Row {
        const char* reply;
        bool recorded;
        bool data_folder_lost;
    };
    const Row rows[] = {
        {"0", true, false},
        {"1|busy", false, false},
        {"", false, false},
        {"0", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.reply) + (row.data_folder_lost ? ", data folder lost" : ""));
        fs::remove_all(data_dir());
        write_file(data_dir() / "nets.ini", "[office]\r\nisnew=1\r\n");
        const fs::path release = appdata_ / "release";
        fs::remove(release);
        serve(held_reply(release, row.reply));
        window_->show();
        fill({u"home", u"secret1", u"", u"manage1"});
        ModalWatcher watcher;
        bool press_returned = false;
        bool closed_during_request = false;
        watcher.during_press = [&] {
            closed_during_request = !press_returned && server_->requests().size() == 1;
            main_window()->close();
            if (row.data_folder_lost) {
                fs::remove_all(data_dir());
                write_file(data_dir(), "");
            }
            write_file(release, "");
        };
        tool_application->post([&] {
            press();
            press_returned = true;
        });
        // Should the event loop not end, this ends it, and the case fails.
        bool ended_by_guard = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            ended_by_guard = true;
            QCoreApplication::exit(1);
        });
        guard.start(30000);
        EXPECT_EQ(tool_application->run(), 0);
        guard.stop();
        EXPECT_FALSE(ended_by_guard);
        EXPECT_TRUE(closed_during_request);
        EXPECT_TRUE(press_returned);
        EXPECT_EQ(server_->requests().size(), 1u);
        EXPECT_TRUE(watcher.successes.empty());
        if (row.data_folder_lost) {
            // The error that the folder gives the action, as the program shows errors.
            std::u16string error;
            try {
                get_data_dir();
            } catch (...) {
                error = exception_text(std::current_exception());
            }
            ASSERT_FALSE(error.empty());
            EXPECT_EQ(watcher.messages, std::vector<std::u16string>{error});
            continue;
        }
        EXPECT_TRUE(watcher.messages.empty());
        const std::string nets = read_file(data_dir() / "nets.ini");
        if (row.recorded) {
            EXPECT_EQ(section_lines(nets, "office"), std::vector<std::string>{"isnew=0"});
            EXPECT_EQ(section_lines(nets, "home").size(), 10u) << nets;
            EXPECT_EQ(read_file(data_dir() / "setting.ini"), "[common]\r\ncurrentnet=home\r\n");
        } else {
            EXPECT_EQ(nets, "[office]\r\nisnew=1\r\n");
            EXPECT_FALSE(fs::exists(data_dir() / "setting.ini"));
        }
    }
}

TEST_F(CreateActionGui, BadAddressPartStopsAfterTheIsnewReset) {
    write_file(data_dir() / "nets.ini", "[office]\r\nisnew=1\r\n");
    serve(R"({"/Mkgroup.php": {"body": "0"}})");
    fill({u"home", u"secret1", u"", u"manage1", u"10.1x.2.0"});
    ModalWatcher watcher;
    press();
    EXPECT_EQ(watcher.messages, std::vector<std::u16string>{u"'1x' is not a valid integer value."});
    EXPECT_TRUE(watcher.successes.empty());
    EXPECT_EQ(application_.terminated, 0);
    EXPECT_EQ(read_file(data_dir() / "nets.ini"), "[office]\r\nisnew=0\r\n");
    EXPECT_EQ(read_file(data_dir() / "setting.ini"), "");
}

}  // namespace
}  // namespace zendra

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = zendra::platform::make_tool_application(argc, argv);
    zendra::tool_application = application.get();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
