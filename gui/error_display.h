#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace orvane {

// The application object. An exception that escapes an event handler must not unwind through
// Qt's event loop, so notify() catches it, shows its text in a message box and lets the loop
// carry on with the next event.
//
// Qt's widget library is built without exception cleanup: an error that unwinds through it
// (out of a button's clicked handler, say) is caught here, but leaks the event being delivered.
// Handlers connected to widget signals are therefore best connected through Guarded(), which
// shows the error the same way before it reaches Qt.
class OrvaneApplication : public QApplication {
  public:
    using ErrorReporter = std::function<void(const QString& text)>;

    OrvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Replaces the message box (tests record the text instead); an empty reporter restores it.
    // It always runs on the GUI thread: errors caught on other threads are passed there.
    void SetErrorReporter(ErrorReporter reporter);

    // From inside a catch block: shows the exception being handled as notify() would.
    static void ShowCurrentError();

  private:
    void ReportError(const QString& text);

    ErrorReporter reporter_;
};

// `handler` of `object` as a slot that shows any error escaping it and carries on:
//   connect(ui_->OKBtn, &QPushButton::clicked, this, Guarded(this, &TParamForm::OKBtnClick));
template <typename T, typename... Args>
auto Guarded(T* object, void (T::*handler)(Args...)) {
    return [object, handler](Args... args) {
        try {
            (object->*handler)(args...);
        } catch (...) {
            OrvaneApplication::ShowCurrentError();
        }
    };
}

// The toolkit's conversion error, raised by dialogs for text that is not the number asked for
// and shown by OrvaneApplication: "'12x' is not a valid integer value".
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Strict, locale-independent conversions of a dialog's text; blanks around the number are
// allowed. An integer is an optional sign and decimal digits within the 32-bit range. A
// floating point value is an optional sign, digits with an optional '.' decimal separator
// (whatever the desktop's locale) and an optional exponent ("e-3"), finite and within double's
// range. Anything else throws ConversionError naming the text as given.
int TextToInt(std::string_view text);
double TextToFloat(std::string_view text);

}  // namespace orvane
