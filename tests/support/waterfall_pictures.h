#pragma once

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "dsp/detection.h"
#include "gui/message_boxes.h"
#include "tests/support/dialog_test.h"

namespace orvane::testing {

// Messages are recorded instead of shown; the save dialog answers from a script (an empty text
// is Cancel) after its settings have been noted.
struct RecordedWaterfallDialogs : MessageBoxes, ScriptedFileAnswers {
    struct SaveDlgSettings {
        QString objectName;
        QStringList filters;
        QString suffix;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        bool confirmsOverwrite = false;
    };

    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    QString ChooseFile(QFileDialog& dialog) override {
        saveDlg = {dialog.objectName(), dialog.nameFilters(), dialog.defaultSuffix(),
                   dialog.acceptMode(), !dialog.testOption(QFileDialog::DontConfirmOverwrite)};
        return NextAnswer();
    }

    QStringList messages;
    SaveDlgSettings saveDlg;
};

constexpr float kQuiet = 1e-9f;  // -90 dB: white
constexpr float kStrong = 1.0f;  // 0 dB: black

// `count` consecutive feed entries from `start` (ms), a quarter millisecond apart, quiet but
// for a strong one at each of `strong`.
inline std::vector<PowerSample> FeedEntries(double start, int count,
                                            std::initializer_list<double> strong = {}) {
    std::vector<PowerSample> entries;
    for (int k = 0; k < count; ++k) {
        const double time = start + 0.25 * k;
        const bool marked = std::find(strong.begin(), strong.end(), time) != strong.end();
        entries.push_back({marked ? kStrong : kQuiet, time});
    }
    return entries;
}

// Hands `entries` over in blocks of 371, as the processor delivers them.
template <typename Feed>
void FeedInBlocks(const std::vector<PowerSample>& entries, Feed feed) {
    constexpr std::size_t kBlock = 371;
    for (std::size_t done = 0; done < entries.size(); done += kBlock) {
        feed(std::span<const PowerSample>(entries.data() + done,
                                          std::min(kBlock, entries.size() - done)));
    }
}

}  // namespace orvane::testing
