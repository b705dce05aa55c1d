#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace orvane {

// SIGTERM, SIGINT and SIGHUP (a logout, a service stop, Ctrl+C in the terminal) turned into an
// ordinary Qt signal on the main thread, so that the program closes as if the user had chosen
// Exit: the detect log gets its last line and the settings are saved. A second request while
// the first is being handled ends the program at once, as the default action would.
class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  Q_SIGNALS:
    void Requested();

  private:
    void Drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvane
