#pragma once
// SIGTERM, SIGHUP and SIGINT close the program the way its close box does.
#include <QObject>
#include <QTimer>
#include <functional>

class QSocketNotifier;

namespace melodex {

// While it exists, the first SIGTERM, SIGHUP or SIGINT of the process emits
// requested() from the event loop: the handler itself only writes a byte to a
// pipe that a socket notifier watches. While wait() returns true (a command is
// under way) the request waits, and it is emitted as soon as wait() returns
// false; held() tells, once, that it waits, so that long work under way can be
// stopped. From the first signal on, or once closing() has been called, any
// further one of these signals ends the program at once by its default action.
// One at a time in a process.
class QuitSignals : public QObject {
    Q_OBJECT
  public:
    explicit QuitSignals(std::function<bool()> wait = {}, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The program is closing: the next signal ends it at once.
    static void closing();

  signals:
    void requested();
    void held();

  private:
    void drain();
    void tryRequest();

    std::function<bool()> wait_;
    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer retry_;
    bool pending_ = false;
};

} // namespace melodex
