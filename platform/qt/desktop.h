#pragma once
// What the window asks of the desktop: the warning question, the error box, the
// shell's open action and the busy pointer. The window only talks to this
// interface, so tests can put a recorder in its place.
#include <string>

class QWidget;

namespace melodex {

enum class Answer { Yes, No, Ok, Cancel };
enum class Buttons { YesNo, OkCancel };

class Desktop {
  public:
    virtual ~Desktop() = default;
    // Modal question titled "Avertissement" with the warning icon; text is bytes.
    virtual Answer ask(const std::string& text, Buttons buttons) = 0;
    // Modal error box with the application title; the text is shown as given.
    virtual void showError(const std::string& title, const std::string& text) = 0;
    // Hands an existing local file (real path) to the desktop's open action.
    virtual void openFile(const std::string& path) = 0;
    // Hands a web address to the desktop's open action.
    virtual void openAddress(const std::string& address) = 0;
    // Application-wide wait pointer; not counted: one off ends any number of ons.
    virtual void setBusy(bool on) = 0;
    virtual bool busy() const = 0;
};

} // namespace melodex
