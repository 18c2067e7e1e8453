#pragma once
// Watching for a disc that is asked for: the mount table tells when something
// is mounted or unmounted, and a short timer looks at the path itself (a medium
// mounted before its files are all there, a folder that appears without a mount).
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

class QSocketNotifier;

namespace melodex {

// From its making until it goes, emits arrived() once, the first time
// condition() holds after a change of the mount table or a tick of the timer.
// A pollMs of 0 leaves the timer off (the mount table alone is watched).
class MediumWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 500;
    explicit MediumWatch(std::function<bool()> condition,
                         const std::string& mountTable = "/proc/self/mountinfo",
                         int pollMs = kPollMs, QObject* parent = nullptr);
    ~MediumWatch() override;
    MediumWatch(const MediumWatch&) = delete;
    MediumWatch& operator=(const MediumWatch&) = delete;

    // Whether the mount table is watched (false when it cannot be opened).
    bool watchingMounts() const { return notifier_ != nullptr; }

  signals:
    void arrived();

  private:
    void check();

    std::function<bool()> condition_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer timer_;
    bool done_ = false;
};

} // namespace melodex
