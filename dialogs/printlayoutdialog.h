#pragma once

#include "printlayout.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QMessageBox>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;

// Printer Setup of both programs: the choice of printer (or a PDF file) and
// its paper, orientation and options, confirmed with OK; nothing is printed.
// True when confirmed.
bool showPrinterSetup(QWidget *parent, QPrinter *printer);

// "Print": one picture on one page of a printer, with its unit, margins,
// size mode, position and orientation, and a preview of the page.
class PrintLayoutDialog : public QDialog
{
    Q_OBJECT
public:
    // The preview panel's size; the page is fitted into it.
    static constexpr QSize PreviewPanelSize{280, 330};

    // printer: shared with the program's Printer Setup; the orientation
    // chosen here stays with it. The dialog keeps its own copy of picture.
    PrintLayoutDialog(QPrinter *printer, const QImage &picture,
                      const PrintLayoutSettings &layout = {}, QWidget *parent = nullptr);
    ~PrintLayoutDialog() override;

    PrintLayoutSettings layout() const;
    // The chosen position: 0 left, 1 centre, 2 right; 0 top, 1 centre, 2 bottom.
    int column() const;
    int row() const;
    // The picture's rectangle in the printer's device pixels, from the top
    // left of the printable area, for the current choices; nothing when the
    // margins leave no room.
    std::optional<QRectF> imageRect() const;
    // True from Print until the job's outcome has been told (printed()).
    bool busy() const;
    // The page preview as last drawn.
    QImage preview() const { return m_preview; }

    // Print as the Print button does, without the system print dialog when
    // choosePrinter is replaced. The job runs on a worker; printed() follows.
    void print();

    // The system print dialog run before printing; true to go on.
    std::function<bool(QWidget *parent, QPrinter *printer)> choosePrinter;
    // The "Printer setup" button; true when the printer was changed.
    std::function<bool(QWidget *parent, QPrinter *printer)> printerSetup;
    std::function<void(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                       const QString &text)>
        message;

    void reject() override;

signals:
    // A print job ended; error is empty when the page went to the printer.
    void printed(const QString &error);

private:
    void buildForm();
    void applyLayout(const PrintLayoutSettings &layout);
    void setupPrint();
    void positionClicked(int tag);
    void sizeModeChanged();
    void customSizeChanged();
    void unitChanged(int index);
    void orientationClicked();
    void setupClicked();
    void updatePreview();
    void selectPrinterOrientation();
    void setBusy(bool busy);
    void printDone();
    void makePreviewPicture();

    QPrinter *m_printer;
    QImage PrintBitmap;
    QImage m_previewPicture; // PrintBitmap reduced for the preview
    QFutureWatcher<QImage> m_previewPictureWatcher;
    QFutureWatcher<QString> m_printWatcher;
    QImage m_preview;
    int PositionTag = -1;
    bool ConvertingUnits = false;
    // Set while a job runs and until its end has been handled, so nothing
    // closes the dialog between the two and loses the job's error.
    bool m_printing = false;
    PrintUnit m_unit = PrintUnit::Inch;

    // Controls, under their object names.
    QFrame *AdvPanel1;
    QPushButton *BtnSetup;
    QPushButton *BtnPrint;
    QPushButton *BtnClose;
    QLabel *LabelBusy;
    QComboBox *ComboBoxUnit;
    QButtonGroup *m_positions;
    QDoubleSpinBox *SpinEditMTop;
    QDoubleSpinBox *SpinEditMLeft;
    QDoubleSpinBox *SpinEditMRight;
    QDoubleSpinBox *SpinEditMBottom;
    QComboBox *ComboBoxSize;
    QLabel *Label6;
    QLabel *Label7;
    QDoubleSpinBox *SpinEditWidth;
    QDoubleSpinBox *SpinEditHeight;
    QCheckBox *CheckBoxPAR;
    QRadioButton *RadioButtonP;
    QRadioButton *RadioButtonL;
    QFrame *PanelBack;
    QWidget *PaintBoxBack;
    QLabel *ImagePage;
};

// The Print command of both programs: the dialog, modal, for picture. With
// layout, the dialog starts from it and hands the user's layout back when
// it closes (the editor keeps it); without, it starts from its defaults.
// Nothing is shown for an empty picture.
void showPrintDialog(QWidget *parent, QPrinter *printer, const QImage &picture,
                     PrintLayoutSettings *layout = nullptr);
