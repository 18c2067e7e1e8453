#pragma once
// What the window asks of the desktop: the warning question, the error box, the
// card dialog, the shell's open action, the busy pointer and the progress of long work. The
// window only talks to this interface, so tests can put a recorder in its place.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/progress.h"

namespace melodex {

enum class Answer { Yes, No, Ok, Cancel };
// "&Oui" and "&Non" with Oui the default, the same with Non the default, or
// "OK" and "Annuler" with OK the default.
enum class Buttons { YesNo, YesNoDefaultNo, OkCancel };

// What the card dialog edits of a disc's card (UTF-8): where it is kept and
// who has it, one line each, and a note of any number of lines (LF).
struct CardFields {
    std::string rangement;
    std::string pretA;
    std::string notes;
    bool operator==(const CardFields&) const = default;
};

// A kind of file offered by the save dialog: its label and its extension
// (".m3u8"), which a name typed without one gets.
struct FileKind {
    std::string label;
    std::string extension;
};

class Desktop {
  public:
    virtual ~Desktop() = default;
    // Modal question titled "Avertissement" with the warning icon; text is bytes.
    virtual Answer ask(const std::string& text, Buttons buttons) = 0;
    // The same question, which also closes by itself as if its first button had
    // been pressed the moment arrived() holds: a disc asked for has come. The
    // mount table and the path are watched only while it shows.
    virtual Answer askUntil(const std::string& text, Buttons buttons,
                            const std::function<bool()>& arrived) = 0;
    // Modal question for a line of text, titled as ask's, prompt above a
    // field that holds initial (bytes), with "OK" and "Annuler": the text
    // typed (bytes), or none when it is cancelled.
    virtual std::optional<std::string> askText(const std::string& prompt,
                                               const std::string& initial) = 0;
    // Closes the questions that show (ask, askUntil, askText), each answering Cancel as
    // its close box would: the program is asked to quit, and a question must
    // not keep it waiting for someone who has gone.
    virtual void withdrawQuestions() {}
    // Modal error box with the application title; the text is shown as given.
    virtual void showError(const std::string& title, const std::string& text) = 0;
    // Hands an existing local file (real path) to the desktop's open action.
    virtual void openFile(const std::string& path) = 0;
    // Hands a web address to the desktop's open action.
    virtual void openAddress(const std::string& address) = 0;
    // Modal save dialog titled caption, starting at suggested (a path), offering
    // kinds in order; a file that exists is replaced only once confirmed. The
    // path chosen (bytes), or empty when the user cancels.
    virtual std::string askSaveFile(const std::string& caption, const std::string& suggested,
                                    const std::vector<FileKind>& kinds) = 0;
    // Modal dialog titled title (bytes) showing the card's three fields; true
    // with what the user typed in card when OK was pressed, false (card as it
    // was) for Annuler, Escape or the close box.
    virtual bool editCard(const std::string& title, CardFields& card) = 0;
    // Application-wide wait pointer; not counted: one off ends any number of ons.
    virtual void setBusy(bool on) = 0;
    // The progress of one command's long work, shown in a window titled title
    // (bytes) when the work lasts, with a button that cancels it. The window
    // closes when the object goes.
    virtual std::unique_ptr<Progress> progress(const std::string& title) = 0;
};

// The busy pointer for a scope: on when made, off when the scope ends, also
// when an error leaves it (so the pointer is normal before the error box).
class BusyPointer {
  public:
    explicit BusyPointer(Desktop& desktop) : desktop_(desktop) { desktop_.setBusy(true); }
    ~BusyPointer() { desktop_.setBusy(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    Desktop& desktop_;
};

} // namespace melodex
