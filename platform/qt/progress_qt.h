#pragma once
// Long work in sight: a window that says what is being read and stops the work
// when asked. The work runs on the window's own thread; this object lets the
// screen live between its files and folders.
#include <QDialog>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace melodex {

// The progress window: the folder being listed (cut in the middle when long)
// and the number of MP3s found, then "n sur N" with a filling bar while tags
// are read, the folders and names passed over and the songs that could not
// be read once there are any, and
// "Annuler". Modal for its parent window (for the whole program
// without one). Escape and the close box answer Annuler too.
class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ProgressWindow(const QString& title, QWidget* parent = nullptr);

    void showListing(const QString& folder, std::size_t found);
    void showReading(std::size_t done, std::size_t total);
    void showPassedOver(std::size_t refused, std::size_t unfit, std::size_t unreadable = 0);
    bool cancelRequested() const { return cancelRequested_; }

    QLabel* what() const { return what_; }
    QLabel* count() const { return count_; }
    QLabel* passed() const { return passed_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Escape and the close box: the work stops at its next step, and the
    // window goes when the work has gone.
    void reject() override;

  private:
    QLabel* what_;
    QLabel* count_;
    QLabel* passed_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelRequested_ = false;
};

// The Progress that the desktop gives a command. Nothing shows before the work
// has lasted showAfter; from then on the window shows and, at most once per
// interval, takes the latest step and lets the program handle its events (a
// repaint, Annuler, a quit signal). Input to the parent window stays blocked by
// the window's modality. Between those moments a step costs a clock reading.
class QtProgress final : public Progress {
  public:
    // The monotonic clock as of its last tick (a few milliseconds): a reading
    // costs a fraction of a precise one, which on some machines costs a hundred
    // nanoseconds, a measurable part of a scan that asks at every entry.
    struct Clock {
        using duration = std::chrono::nanoseconds;
        using rep = duration::rep;
        using period = duration::period;
        using time_point = std::chrono::time_point<Clock>;
        static constexpr bool is_steady = true;
        static time_point now() noexcept;
    };
    static constexpr std::chrono::milliseconds kShowAfter{500};
    static constexpr std::chrono::milliseconds kInterval{50};

    QtProgress(QWidget* parent, const QString& title,
               std::chrono::milliseconds showAfter = kShowAfter,
               std::chrono::milliseconds interval = kInterval);
    ~QtProgress() override;
    QtProgress(const QtProgress&) = delete;
    QtProgress& operator=(const QtProgress&) = delete;

    void listing(const std::string& folder, std::size_t found) override;
    void recognising(const std::string& folder, std::size_t found) override {
        listing(folder, found);
    }
    void reading(std::size_t done, std::size_t total) override;
    void passedOver(std::size_t refused, std::size_t unfit) override;
    void unreadable(std::size_t count) override;
    bool cancelled() override;

    // The window once it has shown, else null.
    ProgressWindow* window() const { return window_.get(); }

  private:
    bool due();
    void refresh();

    QWidget* parent_;
    QString title_;
    Clock::duration interval_;
    Clock::time_point next_;
    bool readingTags_ = false;
    std::string folder_;
    std::size_t found_ = 0, done_ = 0, total_ = 0;
    std::size_t refused_ = 0, unfit_ = 0, unreadable_ = 0;
    bool cancelled_ = false;
    bool pointerPushed_ = false;
    std::unique_ptr<ProgressWindow> window_;
};

} // namespace melodex
