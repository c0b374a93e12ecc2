// Printing in tests: a printer system of the test's own, and the print dialog acted on as the
// user would act on it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/isolation.h"

namespace kt {

// cupsd on the test's printer-system socket (PrinterSystemSocket, the place CUPS_SERVER names),
// its files in a fresh folder, no network, with queues that print to /dev/null, the first the
// default. Stop takes it down as a machine's printer system goes down; Start brings it up again
// with the same queues. It never outlives the test.
class OwnPrinterSystem {
public:
    explicit OwnPrinterSystem(std::vector<std::string> queues = {"KestrelQueueA", "KestrelQueueB"}) {
        dir_ = FreshDir("cups");
        for (const char* sub : {"spool", "tmp", "cache", "state", "ppd"}) std::filesystem::create_directory(dir_ + "/" + sub);
        socket_ = PrinterSystemSocket();
        Write("cupsd.conf", "Listen " + socket_ + "\nLogLevel warn\nBrowsing Off\nWebInterface No\nPrintcap " + dir_ +
                                "/printcap\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
        Write("cups-files.conf", "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                                     "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nAccessLog " + dir_ +
                                     "/access_log\nErrorLog " + dir_ + "/error_log\nPageLog " + dir_ +
                                     "/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n" +
                                     (geteuid() == 0 ? "SystemGroup root\n" : ""));
        std::string printers;
        for (size_t k = 0; k < queues.size(); ++k) {
            const std::string tag = k == 0 ? "DefaultPrinter" : "Printer";
            printers += "<" + tag + " " + queues[k] +
                        ">\nDeviceURI file:///dev/null\nState Idle\nAccepting Yes\nShared No\n</" + tag + ">\n";
        }
        Write("printers.conf", printers);
        installed_ = access("/usr/sbin/cupsd", X_OK) == 0;
        Start();
    }
    ~OwnPrinterSystem() { Stop(); }
    OwnPrinterSystem(const OwnPrinterSystem&) = delete;
    OwnPrinterSystem& operator=(const OwnPrinterSystem&) = delete;

    // False where no cupsd is installed (the test is skipped then).
    bool Installed() const { return installed_; }
    // Up: its socket takes connections.
    bool Ready() const { return ready_; }
    std::string Log() const { return ReadFile(dir_ + "/error_log"); }

    // Starts cupsd and waits until its socket takes a connection; a cupsd that ends (it could not
    // start) is not waited for, and one that neither listens nor ends is given up after a minute.
    bool Start() {
        if (!installed_ || pid_ > 0) return ready_;
        ::unlink(socket_.c_str());
        // Made before the fork: the child of a process with threads calls nothing that allocates.
        const std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int k = 0; pid_ > 0 && k < 3000 && !ready_; ++k) {
            ready_ = Listening();
            if (ready_) break;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ready_;
    }
    // Ends cupsd and waits for its end: asked with TERM, it is killed when it has not ended within
    // term_wait_ms. Reaped either way; its socket then takes no connection.
    void Stop(int term_wait_ms = 10000) {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!EndsWithin(pid_, term_wait_ms)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        pid_ = -1;
        ready_ = false;
    }
    // The running cupsd's process (-1 when down).
    pid_t Pid() const { return pid_; }
    // Whether the socket takes a connection now.
    bool Listening() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "%s", socket_.c_str());
        const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (fd >= 0) close(fd);
        return up;
    }

private:
    // Waits up to ms milliseconds for the child to end (for its end, where the system tells of it),
    // and reaps it. True when it ended.
    static bool EndsWithin(pid_t pid, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        const int end = int(syscall(SYS_pidfd_open, pid, 0));
        bool ended = false;
        for (;;) {
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (ended) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (end >= 0) {
                pollfd watch{end, POLLIN, 0};
                poll(&watch, 1, int(left.count()));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(10, long(left.count()))));
            }
        }
        if (end >= 0) close(end);
        return ended;
    }
    void Write(const std::string& name, const std::string& text) {
        WriteFile(dir_ + "/" + name, text);
        chmod((dir_ + "/" + name).c_str(), 0644);
    }
    std::string dir_, socket_;
    pid_t pid_ = -1;
    bool installed_ = false;
    bool ready_ = false;
};

// Acts once on the real print dialog, as the user would, when it is up; answers the questions it
// asks (their texts noted) with Yes.
struct PrintDialogUser {
    explicit PrintDialogUser(std::function<void(QPrintDialog*)> act) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            QWidget* top = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
                questions.push_back(box->text().toStdString());
                box->button(QMessageBox::Yes)->click();
                return;
            }
            auto* dialog = qobject_cast<QPrintDialog*>(top);
            if (dialog == nullptr || !dialog->isVisible() || acted) return;
            acted = true;
            // Outside this timer's call, so that the timer still answers the questions it asks.
            QTimer::singleShot(0, dialog, [act, dialog] { act(dialog); });
        });
        timer.start();
    }
    // The printers the dialog lists, in its order ("Print to File (PDF)" last), and the one it is on.
    static QStringList Listed(QPrintDialog* dialog) {
        QStringList names;
        auto* printers = dialog->findChild<QComboBox*>("printers");
        for (int k = 0; printers != nullptr && k < printers->count(); ++k) {
            if (!printers->itemText(k).isEmpty()) names << printers->itemText(k);
        }
        return names;
    }
    static QString Shown(QPrintDialog* dialog) { return dialog->findChild<QComboBox*>("printers")->currentText(); }
    // Presses Print (OK in Printer setup).
    static void Accept(QPrintDialog* dialog) {
        dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)->button(QDialogButtonBox::Ok)->click();
    }
    // Picks "Print to File (PDF)" with the file, and presses Print.
    static void PrintToFile(QPrintDialog* dialog, const std::string& file) {
        auto* printers = dialog->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        printers->setCurrentIndex(printers->count() - 1);
        dialog->findChild<QLineEdit*>("filename")->setText(QString::fromStdString(file));
        Accept(dialog);
    }
    QTimer timer;
    bool acted = false;
    std::vector<std::string> questions;
};

// What a print dialog showed: the printers it listed and the one it started on.
struct DialogSeen {
    bool opened = false;
    QStringList listed;
    QString shown;
};

// Opens the print dialog with `open` (a command that shows it), notes what it shows, and then
// picks `printer` ("Print to File (PDF)" with `file`) and presses Print, or with no printer
// presses Cancel.
inline DialogSeen OnTheNextPrintDialog(const std::function<void()>& open, const QString& printer = {},
                                       const std::string& file = {}) {
    DialogSeen seen;
    PrintDialogUser user([&](QPrintDialog* dialog) {
        seen.listed = PrintDialogUser::Listed(dialog);
        seen.shown = PrintDialogUser::Shown(dialog);
        if (printer.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* printers = dialog->findChild<QComboBox*>("printers");
        printers->setCurrentIndex(printers->findText(printer));
        dialog->findChild<QLineEdit*>("filename")->setText(QString::fromStdString(file));
        PrintDialogUser::Accept(dialog);
    });
    open();
    seen.opened = user.acted;
    return seen;
}

}  // namespace kt
