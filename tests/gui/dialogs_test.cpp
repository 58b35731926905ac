/*
 * Drives the dialogs directly as widgets, without the application. Each test builds a dialog over
 * a local record or local variables, changes its controls through ids, object names or accessors,
 * then calls accept or reject and checks what reached the record. Message boxes and folder pickers
 * are replaced by hooks that capture test locals; the static ones are reset before their test
 * ends.
 */
#include <algorithm>
// The parameters, brush and About dialogs: what they show, what they
// accept and what they store.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "shell/AboutDlg.h"
#include "shell/BrushPropDlg.h"
#include "shell/ParamDlg.h"
#include "shell/PathDialog.h"
#include "document/DocumentUi.h"

class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // The parameter boxes have ids 1004 to 1008, holding sensitivity, samples, interval, pairs and
    // iterations, as okStoresEveryFieldInItsPlace shows; a default record puts the slider at
    // position 3, whose table entry 0.05 is the sensitivity shown.
    void parametersShowTheRecordAndTheSliderAtThreePointOhFive() {
        MattingParams params;
        CParamDlg dialog(&params);
        dialog.show();
        const char* expected[] = {"0.05", "15", "2", "2", "4"};
        for (int id = 1004; id <= 1008; ++id)
            QCOMPARE(dialog.edit(id)->text(), QString(expected[id - 1004]));
        QCOMPARE(dialog.slider()->value(), 3);
        QCOMPARE(dialog.windowTitle(), QString("Setting Parameters"));
    }

    // The preset fills the boxes and ticks the mode; only OK stores them,
    // and unticking the mode keeps the values typed.
    void qualityPresetLoadsTheBoxesAndOkStoresTheMode() {
        MattingParams params;
        CParamDlg dialog(&params);
        dialog.show();
        QVERIFY(!dialog.qualityBox()->isChecked());
        QTest::mouseClick(dialog.qualityPresetButton(), Qt::LeftButton);
        const char* expected[] = {"0.006", "30", "2", "2", "3"};
        for (int id = 1004; id <= 1008; ++id)
            QCOMPARE(dialog.edit(id)->text(), QString(expected[id - 1004]));
        QVERIFY(dialog.qualityBox()->isChecked());
        // Clicking the preset alone leaves the record at its defaults; accept is what copies the
        // boxes and the mode into it.
        QCOMPARE(params, MattingParams{});
        dialog.accept();
        QCOMPARE(params, MattingParams::qualityPreset());

        CParamDlg again(&params);
        again.show();
        QVERIFY(again.qualityBox()->isChecked());
        // Unticking clears only the quality flag; the preset's 30 samples still in the boxes are
        // stored.
        again.qualityBox()->setChecked(false);
        again.accept();
        QVERIFY(!params.quality);
        QCOMPARE(params.maxSamples, 30);
    }

    void sliderReleaseReloadsEveryBox() {
        MattingParams params;
        CParamDlg dialog(&params);
        dialog.show();
        dialog.edit(1005)->setText("20");
        dialog.slider()->setValue(10);
        // The release reloads every box, not only the sensitivity: position 10 gives table entry 5
        // for box 1004, and the 20 typed into box 1005 goes back to 15.
        dialog.sliderReleased();
        QCOMPARE(dialog.edit(1004)->text(), QString("5"));
        QCOMPARE(dialog.edit(1005)->text(), QString("15"));  // the typed 20 is replaced
        QCOMPARE(params, MattingParams{});                 // nothing stored yet
        // Each of the 11 positions 0 to 10 maps to its table entry, compared exactly.
        const float table[] = {0, 0.01f, 0.03f, 0.05f, 0.07f, 0.1f, 0.3f, 0.5f, 1, 3, 5};
        for (int p = 0; p <= 10; ++p)
            QCOMPARE(CParamDlg::sliderSensitivity(p), table[p]);
    }

    // Each row fills one box with a bad value and leaves the others at valid defaults, so exactly
    // one message, naming that box's rule, is expected.
    void okValidatesEveryBoxInOrder_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("sensitivity not a number") << 1004 << "abc" << "Please enter a number.";
        QTest::newRow("sensitivity empty") << 1004 << "" << "Please enter a number.";
        QTest::newRow("sensitivity nan") << 1004 << "nan" << "Please enter a number.";
        QTest::newRow("sensitivity infinite") << 1004 << "inf" << "Please enter a number.";
        QTest::newRow("samples not an integer") << 1005 << "1.5" << "Please enter an integer.";
        QTest::newRow("interval not an integer") << 1006 << "x" << "Please enter an integer.";
        QTest::newRow("pairs not an integer") << 1007 << "" << "Please enter an integer.";
        // Iterations outside 1 to 10 get the range message, while a word gets the plain integer
        // message.
        QTest::newRow("iterations 11") << 1008 << "11" << "Please enter an integer between 1 and 10.";
        QTest::newRow("iterations 0") << 1008 << "0" << "Please enter an integer between 1 and 10.";
        QTest::newRow("iterations not an integer") << 1008 << "two" << "Please enter an integer.";
        // Values a run cannot use, refused with the engine's own ranges.
        QTest::newRow("sensitivity negative") << 1004 << "-0.01" << "Please enter a number of at least 0.";
        QTest::newRow("samples 0") << 1005 << "0" << "Please enter an integer between 1 and 255.";
        // A value far above 255 that still fits an int gets the range message, not the integer
        // one.
        QTest::newRow("samples in the billions")
            << 1005 << "2000000000" << "Please enter an integer between 1 and 255.";
        QTest::newRow("interval 0") << 1006 << "0" << "Please enter an integer of at least 1.";
        QTest::newRow("pairs negative") << 1007 << "-2" << "Please enter an integer of at least 1.";
    }

    void okValidatesEveryBoxInOrder() {
        QFETCH(int, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        MattingParams params;
        CParamDlg dialog(&params);
        QStringList shown;
        // The hook replaces the message box, so a refusal is recorded instead of waiting for a
        // click.
        dialog.showMessage = [&](const QString& m) { shown << m; };
        dialog.edit(box)->setText(text);
        dialog.accept();
        QCOMPARE(shown, QStringList{message});
        QCOMPARE(params, MattingParams{});
        // Result 0 shows the refused OK did not accept the dialog.
        QCOMPARE(dialog.result(), 0);
    }

    void okStoresEveryFieldInItsPlace() {
        MattingParams params;
        CParamDlg dialog(&params);
        // Any message here fails the test, so every value below must pass validation.
        dialog.showMessage = [](const QString& m) { QFAIL(qPrintable(m)); };
        // A sensitivity of 0 is meaningful (smoothness alone) and accepted.
        const char* values[] = {" 0 ", "255", "1", "7", "10"};
        for (int id = 1004; id <= 1008; ++id)
            dialog.edit(id)->setText(values[id - 1004]);
        dialog.accept();
        QCOMPARE(params.sensitivity, 0.0f);
        QCOMPARE(params.maxSamples, 255);
        QCOMPARE(params.sampleInterval, 1);
        QCOMPARE(params.bestPairs, 7);
        QCOMPARE(params.maxIterations, 10);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void cancelLeavesTheRecord() {
        MattingParams params;
        CParamDlg dialog(&params);
        dialog.edit(1005)->setText("99");
        // The 99 is within range, yet reject stores nothing.
        dialog.reject();
        QCOMPARE(params, MattingParams{});
    }

    // Each label before an edit box ends before the box begins.
    void labelsDoNotRunIntoTheirBoxes() {
        MattingParams params;
        CParamDlg dialog(&params);
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        for (const char* text : {"Maximum sampling number:", "Sampling interval:",
                                 "Choosed best sample pairs:", "Maximum iteration:"}) {
            const auto label = std::find_if(labels.begin(), labels.end(),
                                            [&](const QLabel* l) { return l->text() == text; });
            QVERIFY2(label != labels.end(), text);
            const QRect box = (*label)->geometry();
            // textRight is where the text ends if it starts at the label's left edge: the label's
            // right edge minus its unused width. For a label 200 wide at x 10 with 150 of text,
            // 209 - 50 = 159.
            const int textRight = box.right() - (box.width() - (*label)->fontMetrics().horizontalAdvance(text));
            for (int id = 1005; id <= 1008; ++id) {
                const QRect edit = dialog.edit(id)->geometry();
                // Only boxes that overlap the label vertically, on the same row, are checked.
                if (edit.top() > box.bottom() || edit.bottom() < box.top()) continue;
                QVERIFY2(box.right() < edit.left() && textRight < edit.left(), text);
            }
        }
    }

    void brushDialogShowsItsValuesAsNumbers() {
        int width = 15, transparency = 150;
        CBrushPropDlg dialog(&width, &transparency);
        // 150 of 255 shows as 58 %: 150 * 100 / 255 = 58.8, truncated.
        QCOMPARE(dialog.findChild<QLabel*>("widthValue")->text(), QString("15 pixels"));
        QCOMPARE(dialog.findChild<QLabel*>("transparencyValue")->text(), QString("58 %"));
        dialog.widthSlider()->setValue(30);
        QCOMPARE(dialog.findChild<QLabel*>("widthValue")->text(), QString("30 pixels"));
    }

    void brushDialogScalesTheTransparency() {
        int width = 15, transparency = 150;
        {
            CBrushPropDlg dialog(&width, &transparency);
            dialog.show();
            QCOMPARE(dialog.widthSlider()->value(), 15);
            QCOMPARE(dialog.transparencySlider()->value(), 58);
            QCOMPARE(dialog.widthSlider()->minimum(), 4);
            QCOMPARE(dialog.widthSlider()->maximum(), 50);
            dialog.accept();
        }
        QCOMPARE(width, 15);
        QCOMPARE(transparency, 147);  // 58 * 255 / 100
        // The same truncation: position 5 stores 5 * 255 / 100 = 12.75 as 12, and 100 stores the
        // full 255.
        for (const auto& [position, stored] : {std::pair{100, 255}, std::pair{5, 12}}) {
            CBrushPropDlg dialog(&width, &transparency);
            dialog.transparencySlider()->setValue(position);
            dialog.accept();
            QCOMPARE(transparency, stored);
        }
        CBrushPropDlg dialog(&width, &transparency);
        dialog.widthSlider()->setValue(40);
        // Reject keeps width at 15 although the slider was moved to 40.
        dialog.reject();
        QCOMPARE(width, 15);
    }

    void brushRampStartsAtFivePercent() {
        QCOMPARE(CBrushPropDlg::rampColour(15, 10, 200), QColor(224, 227, 211));
    }

    void aboutNamesTheVersion() {
        CAboutDlg about;
        QCOMPARE(about.windowTitle(), QString("About Quillfen"));
        bool found = false;
        // Any label with exactly this text counts.
        for (const QLabel* label : about.findChildren<QLabel*>())
            found = found || label->text() == "Quillfen v1.45";
        QVERIFY(found);
    }

    // The folder chooser's check: its messages, word for word, and the levels
    // it creates when the user agrees.
    void folderCheckSaysWhyAndCreatesLevels() {
        QTemporaryDir dir;
        QStringList messages;
        MessageAnswer answer = MessageAnswer::No;
        // The hook holds messages and answer by reference, so it must not outlive this test.
        documentUi().message = [&](const QString& text, MessageIcon, const QString&, int) {
            messages << text;
            return answer;
        };
        // The path with a doubled slash is refused as invalid.
        QVERIFY(!CPathDialog::checkFolder("/home//x"));
        QCOMPARE(messages.back(), QString("The folder:\n\n/home//x\n\nis invalid. Please reenter."));
        QVERIFY(CPathDialog::checkFolder(dir.path()));
        const QString missing = dir.filePath("one/two");
        // With the answer No the folder is refused and left uncreated.
        QVERIFY(!CPathDialog::checkFolder(missing));
        QCOMPARE(messages.back(), QString("The folder:\n\n%1\n\ndoes not exist. Do you want the "
                                          "folder to be created?").arg(missing));
        QVERIFY(!QFileInfo::exists(missing));
        answer = MessageAnswer::Yes;
        // With Yes both missing levels, one and two, are created.
        QVERIFY(CPathDialog::checkFolder(missing));
        QVERIFY(QFileInfo(missing).isDir());
        QFile file(dir.filePath("plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A plain file on the path makes creation fail, reported with its own message.
        QVERIFY(!CPathDialog::checkFolder(dir.filePath("plain/below")));
        QCOMPARE(messages.back(), QString("The folder:\n\n%1\n\ncan not be created. Please double "
                                          "check.").arg(dir.filePath("plain/below")));
        // Restores empty hooks so later code cannot call the lambda holding references to this
        // test's locals.
        documentUi() = DocumentUi{};
    }

    // "Set paths": its first values, the threshold edit enabled only for the
    // temporal difference, Browse reloading the boxes, OK reading them.
    void setPathsDialogReadsItsBoxes() {
        CPathSltDlg dialog;
        QCOMPARE(dialog.windowTitle(), QString("Set paths"));
        QVERIFY(dialog.methodButton(0)->isChecked());
        QVERIFY(!dialog.thresholdEdit()->isEnabled());
        QCOMPARE(dialog.thresholdEdit()->text(), QString("15"));
        dialog.show();
        QTest::mouseClick(dialog.methodButton(1), Qt::LeftButton);
        QVERIFY(dialog.thresholdEdit()->isEnabled());
        QTest::mouseClick(dialog.methodButton(0), Qt::LeftButton);
        QVERIFY(!dialog.thresholdEdit()->isEnabled());

        // The boxes are found by the object names 1010, 1012 and 1014, the Browse button by 1011.
        auto* sequence = dialog.findChild<QLineEdit*>("1010");
        auto* trimaps = dialog.findChild<QLineEdit*>("1012");
        trimaps->setText("/typed/but/not/accepted");
        // chooseFolder is a static hook for the folder picker, cleared at the end so other tests
        // do not inherit it.
        CPathSltDlg::chooseFolder = [] { return QString("/chosen/frames"); };
        QTest::mouseClick(dialog.findChild<QPushButton*>("1011"), Qt::LeftButton);
        QCOMPARE(sequence->text(), QString("/chosen/frames"));
        // Browse reloads every box from the dialog's members, so text typed into the trimap box
        // without OK is lost.
        QCOMPARE(trimaps->text(), QString());  // reloaded from the members
        // Method 1 enables the threshold box before 22.5 is typed and stored.
        QTest::mouseClick(dialog.methodButton(1), Qt::LeftButton);
        trimaps->setText("/t");
        dialog.findChild<QLineEdit*>("1014")->setText("/o");
        dialog.thresholdEdit()->setText("22.5");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.sequenceFolder, QString("/chosen/frames"));
        QCOMPARE(dialog.trimapFolder, QString("/t"));
        QCOMPARE(dialog.outputFolder, QString("/o"));
        QCOMPARE(dialog.method, 1);
        QCOMPARE(dialog.threshold, 22.5f);
        CPathSltDlg::chooseFolder = nullptr;
    }
};

// QTEST_MAIN creates the application and runs every private slot, each _data slot feeding rows to
// its test.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
