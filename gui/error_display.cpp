#include "gui/error_display.h"

#include <QFont>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <charconv>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "dsp/signal_processor.h"

namespace orvane {

namespace {

// The text of the exception being handled.
QString CurrentErrorText() {
    try {
        throw;
    } catch (const FeedCapacityError& error) {
        return QStringLiteral("%1 (error %2)")
            .arg(QString::fromUtf8(error.what()))
            .arg(error.Code());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool StartsWithDigitOrPoint(std::string_view text) {
    return !text.empty() && (text.front() == '.' || (text.front() >= '0' && text.front() <= '9'));
}

// from_chars takes neither a '+' nor blanks, but does take "inf" and "nan"; a sign must be
// followed by the number itself, so "+-5", "- 5" and "-inf" stay invalid.
template <typename T, typename... Format>
bool ParseWhole(std::string_view text, T& value, Format... format) {
    std::string_view number = Trimmed(text);
    const bool plus = number.starts_with('+');
    if (plus) {
        number.remove_prefix(1);
    }
    if (!StartsWithDigitOrPoint(!plus && number.starts_with('-') ? number.substr(1) : number)) {
        return false;
    }
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value, format...);
    return error == std::errc() && stop == end;
}

}  // namespace

OrvaneApplication::OrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The forms are laid out for a narrow 8-point sans. A font with Arial's metrics (Liberation
    // Sans, Arimo) fits them; the wider sans of most Linux desktops cuts their captions short.
    // Without one installed, the desktop's sans stays.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), font.family()});
    QApplication::setFont(font);
}

bool OrvaneApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportError(CurrentErrorText());
    }
    // The failed handler was the event's handling; nothing else should take the event up.
    return true;
}

void OrvaneApplication::ShowCurrentError() {
    const QString text = CurrentErrorText();
    if (auto* app = dynamic_cast<OrvaneApplication*>(QCoreApplication::instance())) {
        app->ReportError(text);
    } else {
        QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), text);
    }
}

void OrvaneApplication::SetErrorReporter(ErrorReporter reporter) {
    reporter_ = std::move(reporter);
}

void OrvaneApplication::ReportError(const QString& text) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { ReportError(text); }, Qt::QueuedConnection);
        return;
    }
    if (reporter_) {
        reporter_(text);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationDisplayName(), text);
}

int TextToInt(std::string_view text) {
    int value = 0;
    if (!ParseWhole(text, value, 10)) {
        throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

double TextToFloat(std::string_view text) {
    double value = 0;
    if (!ParseWhole(text, value, std::chars_format::general)) {
        throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return value;
}

}  // namespace orvane
