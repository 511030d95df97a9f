/*
 * Tests the Options dialog through its own widgets against a real MainWindow built on a fresh
 * temporary data folder for each test. init writes a silent WAV and a music list naming one
 * missing file and one existing file, routes the window's confirmation prompts into m_asked, wires
 * the Options dialog into the window's dialogs and fills the history with eight folders.
 * runOptions opens the dialog through the window's Options command and drives it from a zero-delay
 * timer, since the dialog is modal. musicListEditing and slidePreviewLoopsOverTheSamples build
 * OptionsDialog directly with their own OptionsServices, and colourBoxKeepsItsOwnColour tests
 * ColorBox alone.
 */
#include "backgroundmusic.h"
#include "browserside.h"
#include "commands.h"
#include "imageview.h"
#include "inifile.h"
#include "mainwindow.h"
#include "optionsdialog.h"
#include "thumbgrid.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// A short silent mono WAV, enough for the player to open.
void writeWav(const QString &path)
{
    // The header declares PCM, mono, 22050 Hz and 16 bits, so each frame takes 2 bytes and the
    // byte rate is 44100. The 4410 data bytes are 2205 frames, a tenth of a second. The RIFF size
    // is 36 + 4410 = 4446.
    QByteArray h(44, '\0');
    const quint32 data = 4410;
    memcpy(h.data(), "RIFF", 4);
    qToLittleEndian<quint32>(36 + data, h.data() + 4);
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h.data() + 16);
    qToLittleEndian<quint16>(1, h.data() + 20);     // PCM
    qToLittleEndian<quint16>(1, h.data() + 22);     // mono
    qToLittleEndian<quint32>(22050, h.data() + 24); // rate
    qToLittleEndian<quint32>(44100, h.data() + 28);
    qToLittleEndian<quint16>(2, h.data() + 32);
    qToLittleEndian<quint16>(16, h.data() + 34);
    memcpy(h.data() + 36, "data", 4);
    qToLittleEndian<quint32>(data, h.data() + 40);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(h + QByteArray(data, '\0'));
}

// A missing or unreadable file gives an empty array, so comparisons treat it as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The Options dialog through its controls: what OK applies to the running
// window and writes, what Cancel leaves alone, and the music list.
class TestOptionsDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void okAppliesAtOnceAndIsWrittenAtExit();
    void cancelLeavesEverythingAndStopsThePreview();
    void sizeOutsideTheListIsKept();
    void musicListEditing();
    void slidePreviewLoopsOverTheSamples();
    void colourBoxKeepsItsOwnColour();

private:
    // Opens Options from the window's command and runs act on the dialog.
    void runOptions(const std::function<void(OptionsDialog *)> &act);
    // This is the music list in the data folder the window is built on, so the window, the dialog
    // and the checks all read the same file.
    QString musicFile() const { return m_data->filePath("BMusic.hi"); }

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<MainWindow> m_w;
    // This file is written by init.
    QString m_tune; // an existing music file
    QString m_gone; // a music file that does not exist
    // Holds "caption|text" for each prompt the window asked, in order.
    QStringList m_asked;
};

void TestOptionsDialog::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_tune = m_data->filePath("tune.wav");
    writeWav(m_tune);
    m_gone = m_data->filePath("unplugged/gone.mp3");
    QFile list(musicFile());
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Each line is "^" plus a path, ended by CRLF. The missing file comes first, so it is item 0
    // in the dialog and the existing tune is item 1.
    list.write(("^" + m_gone + "\r\n^" + m_tune + "\r\n").toUtf8());
    list.close();

    m_w = std::make_unique<MainWindow>(m_data->path() + u'/');
    m_asked.clear();
    // Every prompt answers Yes, so confirmations such as deleting music or clearing history go
    // ahead without a box.
    m_w->prompts().ask = [this](QWidget *, QMessageBox::Icon, const QString &caption,
                                const QString &text, QMessageBox::StandardButtons) {
        m_asked << caption + u'|' + text;
        return QMessageBox::Yes;
    };
    // The dialogs are taken as a value, so the connected copy has to be stored back with
    // setDialogs.
    ViewerDialogs dialogs = m_w->dialogs();
    connectOptionsDialog(dialogs, *m_w);
    m_w->setDialogs(dialogs);
    // Eight entries, more than the history Count of 5 set in okAppliesAtOnceAndIsWrittenAtExit, so
    // the cut can be seen.
    QStringList history;
    for (int i = 0; i < 8; ++i)
        history << QStringLiteral("/folder%1").arg(i);
    m_w->history().setItems(history);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestOptionsDialog::cleanup()
{
    m_w.reset();
    m_data.reset();
}

void TestOptionsDialog::runOptions(const std::function<void(OptionsDialog *)> &act)
{
    bool seen = false;
    // The timer fires inside the modal dialog's event loop. If no OptionsDialog is the active
    // modal widget, seen stays false and the QVERIFY below fails.
    QTimer::singleShot(0, this, [&] {
        auto *d = qobject_cast<OptionsDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        act(d);
        // The dialog is rejected only if act left it open, so a test that forgets to close it does
        // not block the run.
        if (d->isVisible())
            d->reject();
    });
    m_w->commands()->action(Cmd::Options)->trigger();
    QVERIFY(seen);
}

void TestOptionsDialog::okAppliesAtOnceAndIsWrittenAtExit()
{
    // A file without a thumbnail shows an icon painted on the background.
    QVERIFY(QDir().mkpath(m_data->filePath("notes")));
    QFile note(m_data->filePath("notes/notes.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    // AllFiles lists the empty text file, which has no thumbnail. Its cell then shows the
    // background, white before the change.
    m_w->commands()->action(Cmd::AllFiles)->trigger();
    QTRY_VERIFY(m_w->browsingActive());
    m_w->navigateToFolder(m_data->filePath("notes"));
    ThumbnailGrid *grid = m_w->browser()->grid();
    QTRY_COMPARE(grid->count(), 1);
    QTRY_COMPARE(grid->picture(0).pixelColor(0, 0), QColor(Qt::white));
    const QStringList historyBefore = m_w->history().items();
    QVERIFY(historyBefore.size() > 5);

    runOptions([&](OptionsDialog *d) {
        d->ComboBox1->setCurrentIndex(d->ComboBox1->findText("120 x 120"));
        const int navy = d->ComboBoxBackColor->findText("Navy");
        d->ComboBoxBackColor->setCurrentIndex(navy);
        // setCurrentIndex alone does not emit activated, which only a user's choice sends, so the
        // signal is emitted by hand for the box to take the colour.
        Q_EMIT d->ComboBoxBackColor->activated(navy);
        d->SpinEdit4->setValue(30);
        d->SpinEdit5->setValue(20);
        d->RzRadioGroup1->findChild<QAbstractButton *>("RadioBorder3")->click();
        d->SpinEdit2->setValue(4000);
        d->SpinEdit3->setValue(900);
        d->RzComboBoxSlideType->setCurrentIndex(3);
        // Switching off RzCheckBox2 is what later makes SLIDE Music read 0.
        d->RzCheckBox2->setChecked(false);
        QCOMPARE(d->MusicList->count(), 2);
        // Unchecking the tune is stored as {m_tune, false} in the list written on OK.
        d->MusicList->item(1)->setCheckState(Qt::Unchecked);
        d->SpinEdit1->setValue(5);
        d->BtnOk->click();
    });

    // The running window follows at once.
    QCOMPARE(grid->cellSize(), QSize(120, 140));
    // The gaps come from SpinEdit4 and SpinEdit5 and reach the live grid before the window closes.
    QCOMPARE(grid->horizontalGap(), 30);
    QCOMPARE(grid->verticalGap(), 20);
    QCOMPARE(grid->backgroundColor(), QColor(0, 0, 128));
    QTRY_COMPARE(grid->picture(0).pixelColor(0, 0), QColor(0, 0, 128));
    // The history keeps only its first five entries of eight, following SpinEdit1.
    QCOMPARE(m_w->history().items(), historyBefore.mid(0, 5));
    // The list keeps the entry whose file is gone.
    QCOMPARE(readMusicList(musicFile()), (QList<MusicEntry>{{m_gone, true}, {m_tune, false}}));

    // The settings reach Rec.ini only when the window closes.
    m_w->close();
    IniFile ini(m_data->filePath("Rec.ini"));
    QVERIFY(ini.load());
    // ThumbBackColor holds navy (0, 0, 128) with blue in the third byte, giving 0x800000; red sits
    // in the lowest byte.
    const QList<std::pair<const char *, int>> expected = {
        {"ThumbW", 120},        {"ThumbSpaceW", 30},          {"ThumbSpaceH", 20},
        {"ThumbBorderType", 3}, {"ThumbBackColor", 0x800000},
    };
    // Each key is read with a default of -1, so a key that is missing fails the compare.
    for (const auto &[key, value] : expected)
        QCOMPARE(ini.readInteger("THUMBNAIL", key, -1), value);
    QCOMPARE(ini.readInteger("SLIDE", "Delay", -1), 4000);
    QCOMPARE(ini.readInteger("SLIDE", "Duration", -1), 900);
    QCOMPARE(ini.readInteger("SLIDE", "Type", -1), 3);
    QCOMPARE(ini.readInteger("SLIDE", "Music", -1), 0);
    QCOMPARE(ini.readInteger("HISTORY", "Count", -1), 5);
}

void TestOptionsDialog::cancelLeavesEverythingAndStopsThePreview()
{
    // The music list file is captured before the dialog opens, because Delete removes the entry
    // from the dialog and Cancel must leave the file as it was.
    const QByteArray listBefore = fileBytes(musicFile());
    const ViewerSettings before = m_w->settings();
    ThumbnailGrid *grid = m_w->browser()->grid();
    const QSize cellBefore = grid->cellSize();
    bool played = false;
    runOptions([&](OptionsDialog *d) {
        d->ComboBox1->setCurrentIndex(0);
        d->SpinEdit4->setValue(50);
        d->SpinEdit1->setValue(5);
        QCOMPARE(d->MusicList->count(), 2);
        d->MusicList->item(0)->setSelected(true);
        d->BtnDel->click();
        // "Clear History" acts at once and stays.
        d->BtnClear->click();
        // Test is enabled only when there are sample pictures, which the build copies into the Res
        // folder.
        QVERIFY(d->BtnTest->isEnabled()); // the build puts the samples into Res
        QVERIFY(d->RzCheckBox2->isChecked());
        d->BtnTest->click();
        // This is checked inside the dialog, because closing the dialog stops the preview and its
        // music.
        played = m_w->music()->isPlaying() && m_w->music()->files() == QStringList{m_tune};
        QVERIFY(!d->MusicList->isEnabled());
        // The close box ends the dialog like Cancel.
        d->close(); // the window's close box
    });
    QVERIFY(played);
    QVERIFY(!m_w->music()->isPlaying());
    QCOMPARE(m_w->music()->currentIndex(), -1);
    // The prompts appear in the order the buttons were clicked.
    QCOMPARE(m_asked, (QStringList{"Confirm|Delete selected musics from list, are you sure?",
                                   "Confirm|The history record will be clear, are you sure?"}));
    // Clear History has already acted, so the history is empty even though the dialog was
    // cancelled.
    QCOMPARE(m_w->history().size(), 0);
    QCOMPARE(fileBytes(musicFile()), listBefore);
    QCOMPARE(grid->cellSize(), cellBefore);
    QCOMPARE(m_w->settings().ThumbSpaceW, before.ThumbSpaceW);
    QCOMPARE(m_w->settings().Count, before.Count);
}

void TestOptionsDialog::sizeOutsideTheListIsKept()
{
    m_w->settings().ThumbW = 85;
    runOptions([&](OptionsDialog *d) {
        // 85 is not a listed size, so the combo shows no item (-1).
        QCOMPARE(d->ComboBox1->currentIndex(), -1);
        d->BtnOk->click();
    });
    // OK with no item chosen keeps 85, and the cell becomes 85 by 105, the same extra 20 in height
    // as 120 by 140.
    QCOMPARE(m_w->settings().ThumbW, 85);
    QCOMPARE(m_w->browser()->grid()->cellSize(), QSize(85, 105));
}

void TestOptionsDialog::musicListEditing()
{
    QTemporaryDir res;
    for (const char *name : {"a.wav", "c.wav"})
        writeWav(res.filePath(name));
    QStringList chosen;
    OptionsServices services;
    services.musicListPath = musicFile();
    services.resFolder = res.path() + u'/';
    services.chooseMusicFiles = [&](QWidget *, const QString &folder) {
        // Files are offered only when the chooser is opened on the Res folder, so the entries
        // below show that Add starts there.
        return folder == services.resFolder ? chosen : QStringList();
    };
    ViewerSettings settings;
    OptionsDialog d(settings, services);

    // The entry whose file is gone is listed, greyed and explained.
    QCOMPARE(d.MusicList->count(), 2);
    QListWidgetItem *gone = d.MusicList->item(0);
    QCOMPARE(gone->text(), m_gone);
    QVERIFY(!gone->toolTip().isEmpty());
    QVERIFY(gone->foreground().color() != d.MusicList->item(1)->foreground().color());
    QVERIFY(d.MusicList->item(1)->toolTip().isEmpty());

    // A file right in Res is kept by its name; the dialog's first file
    // (the one under its focus) comes last.
    chosen = {res.filePath("a.wav"), m_tune, res.filePath("c.wav")};
    // This gives gone, tune, tune, "c.wav", "a.wav". The tune outside Res keeps its full path, Res
    // files keep their bare names, and the first chosen file, a.wav, goes last.
    d.BtnAdd->click();
    QStringList texts;
    for (int i = 0; i < d.MusicList->count(); ++i)
        texts << d.MusicList->item(i)->text();
    QCOMPARE(texts, (QStringList{m_gone, m_tune, m_tune, "c.wav", "a.wav"}));
    QVERIFY(d.MusicList->item(4)->toolTip().isEmpty()); // found in Res

    // Moving up: the selected block at the top stays, the others pass
    // their unselected neighbour.
    for (int i : {0, 1, 4})
        d.MusicList->item(i)->setSelected(true);
    // Items 0 and 1 already sit at the top and stay there. Item 4 ("a.wav") swaps with the
    // unselected "c.wav" above it.
    d.BtnMoveUp->click();
    texts.clear();
    for (int i = 0; i < d.MusicList->count(); ++i)
        texts << d.MusicList->item(i)->text();
    QCOMPARE(texts, (QStringList{m_gone, m_tune, m_tune, "a.wav", "c.wav"}));
}

void TestOptionsDialog::slidePreviewLoopsOverTheSamples()
{
    QTemporaryDir res;
    OptionsServices services;
    services.resFolder = res.path() + u'/';
    services.musicListPath = res.filePath("none.hi");
    const QColor colours[] = {Qt::red, Qt::blue};
    {
        // One sample is not a slide show.
        QImage(64, 48, QImage::Format_RGB32).save(res.filePath("Smp1.jpg"));
        // Only Smp1 exists at this point, and one sample leaves Test disabled.
        OptionsDialog single(ViewerSettings(), services);
        QVERIFY(!single.BtnTest->isEnabled());
    }
    // Smp1 is rewritten red and Smp2 blue, so each step can be told apart by its colour.
    for (int n = 1; n <= 2; ++n) {
        QImage sample(64, 48, QImage::Format_RGB32);
        sample.fill(colours[n - 1]);
        QVERIFY(sample.save(res.filePath(QStringLiteral("Smp%1.jpg").arg(n))));
    }
    OptionsDialog d(ViewerSettings(), services);
    d.PageControl1->setCurrentIndex(1);
    QVERIFY(d.BtnTest->isEnabled());
    d.SpinEdit2->setValue(3000);
    d.BtnTest->click(); // the samples may still be being read
    QTRY_VERIFY(d.ImageEnView1->hasImage());
    // The preview timer takes its interval from SpinEdit2, 3000 here.
    QCOMPARE(d.Timer1->interval(), 3000);
    QStringList shown;
    for (int step = 0; step < 3; ++step) {
        if (step > 0)
            QMetaObject::invokeMethod(d.Timer1, "timeout"); // the next tick, now
        shown << QFileInfo(d.Panel4->text()).fileName();
        const QColor centre = d.ImageEnView1->image().pixelColor(32, 24);
        // JPEG is lossy, so the red channel is allowed to differ by up to 16. Red appears on steps
        // 0 and 2 and blue on step 1, as the preview loops.
        QVERIFY(qAbs(centre.red() - colours[step % 2].red()) < 16);
    }
    QCOMPARE(shown, (QStringList{"Smp1.jpg", "Smp2.jpg", "Smp1.jpg"}));
    // A page change stops it.
    d.PageControl1->setCurrentIndex(0);
    QVERIFY(!d.Timer1->isActive());
    QCOMPARE(d.BtnTest->text(), QStringLiteral("Test"));
    QVERIFY(!d.ImageEnView1->hasImage());
}

void TestOptionsDialog::colourBoxKeepsItsOwnColour()
{
    ColorBox box;
    QColor answer;
    // An invalid QColor stands for a cancelled chooser.
    box.chooseColor = [&](QWidget *, const QColor &) { return answer; };
    // The colour is picked as a user does, with activated emitted after the index is set.
    const auto pick = [&box](const QString &text) {
        const int i = box.findText(text);
        box.setCurrentIndex(i);
        Q_EMIT box.activated(i);
    };
    const int items = box.count();
    box.setColorRef(10070188); // none of the named colours: listed once, as it is
    QCOMPARE(box.count(), items + 1);
    QCOMPARE(box.colorRef(), 10070188);
    pick("Navy");
    // Navy (0, 0, 128) stored with red in the low byte gives 0x800000.
    QCOMPARE(box.colorRef(), 0x800000);
    answer = QColor(1, 2, 3);
    pick("Custom...");
    // QColor(1, 2, 3) gives 0x030201, red in the lowest byte and blue in the third.
    QCOMPARE(box.colorRef(), 0x030201);
    // The new custom colour takes the place of the unnamed entry added by setColorRef, so the
    // count stays at items + 1.
    QCOMPARE(box.count(), items + 1); // it took the place of the earlier one
    answer = QColor();
    pick("Custom...");
    QCOMPARE(box.colorRef(), 0x030201); // cancelled
    // After the cancel, the box still shows the earlier custom colour under its name "#010203".
    QCOMPARE(box.currentText(), QColor(1, 2, 3).name());
}

// QTEST_MAIN makes the application and runs each slot between init and cleanup.
QTEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
