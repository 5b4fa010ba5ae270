/*
 * Lets the user give a patch number to each instrument through a list and a single edit field
 * shared by all the rows. The window edits its own copy of the rows, and m_fieldRow records which
 * row the field's text belongs to. Selecting another row first stores the text in the old row and
 * then loads the new one. The caller's rows are overwritten only when the dialog is accepted, so
 * cancelling discards the edits.
 */
#include "windows/rol_dialog/rol_assignment_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "settings/settings.h"
#include "windows/qt_adapters.h"
#include "windows/rol_dialog/rol_dialog_logic.h"

namespace windows {

using namespace roldlg;

RolAssignmentWindow::RolAssignmentWindow(const std::vector<files::RolInstrumentRow> &rows, int patchBase,
                                         std::function<void()> help, QWidget *parent)
    : QDialog(parent), m_rows(rows), m_patchBase(patchBase)
{
    setObjectName(QStringLiteral("ROLImport"));
    setWindowTitle(QStringLiteral("ROL Patch Assignments"));
    auto *layout = new QVBoxLayout(this);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QString::number(ID_INSTRUMENT_LIST));
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    const QFontMetrics m(m_list->font());
    // Instrument names have at most eight characters; patch numbers three digits.
    const int nameWidth = std::max(m.horizontalAdvance(QStringLiteral("ROL Instrument")),
                                   m.horizontalAdvance(QStringLiteral("MMMMMMMM"))) + m.averageCharWidth() * 3;
    const int patchWidth = m.horizontalAdvance(QStringLiteral("Patch")) + m.averageCharWidth() * 3;
    m_list->setColumnWidth(0, nameWidth);
    m_list->setColumnWidth(1, patchWidth);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // RowText has to put a tab between name and number, since both columns are taken by index.
        // Items are added in the order of m_rows, so a list index is also an index into m_rows.
        const QStringList columns = QString::fromStdString(RowText(m_rows[i], int(i), m_patchBase)).split('\t');
        m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{columns[0], columns[1]}));
    }
    m_list->setFixedWidth(nameWidth + patchWidth + 2 * m_list->frameWidth() + 24);
    // Room for eight rows of text, each with four pixels of spacing, plus the frame; longer lists
    // scroll.
    m_list->setFixedHeight(8 * (m.height() + 4) + 2 * m_list->frameWidth());

    // The column heads, placed over the list's columns.
    auto *heads = new QHBoxLayout;
    heads->setSpacing(0);
    auto *nameHead = new QLabel(QStringLiteral(" &ROL Instrument"), this);
    nameHead->setBuddy(m_list);
    // The list's frame shifts its columns to the right, so its width is added here to make the
    // second head start over the second column.
    nameHead->setFixedWidth(nameWidth + m_list->frameWidth());
    heads->addWidget(nameHead);
    heads->addWidget(new QLabel(QStringLiteral("Patch"), this));
    heads->addStretch(1);
    layout->addLayout(heads);
    layout->addWidget(m_list);

    auto *fieldRow = new QHBoxLayout;
    auto *fieldLabel = new QLabel(QStringLiteral("&Patch Number:"), this);
    m_patch = new QLineEdit(this);
    m_patch->setObjectName(QString::number(ID_PATCH_NUMBER));
    m_patch->setMaxLength(3);
    m_patch->setFixedWidth(m.horizontalAdvance(QStringLiteral("0000")) + 12);
    fieldLabel->setBuddy(m_patch);
    fieldRow->addWidget(fieldLabel);
    fieldRow->addWidget(m_patch);
    fieldRow->addStretch(1);
    layout->addLayout(fieldRow);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *helpButton = new QPushButton(QStringLiteral("&Help"), this);
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(helpButton);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, [help] {
        if (help)
            help();
    });
    // Fires on Enter or when the field loses focus, not on each keystroke, so half-typed numbers
    // are not stored.
    connect(m_patch, &QLineEdit::editingFinished, this, [this] { storeField(); });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The order matters: the field still holds the previous row's text, and showRow() would
        // overwrite it and move m_fieldRow.
        storeField();
        showRow(item ? m_list->indexOfTopLevelItem(item) : -1);
    });
    // Selected after the signals are connected, so that this first selection fills the field
    // through showRow(0). The storeField() before it does nothing, because m_fieldRow is still -1.
    if (!m_rows.empty())
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_list->setFocus();
}

// Binds the field to a row and shows its program with the base added: program 4 reads "5" with
// base 1 and "4" with base 0. A row of -1 clears the field and unbinds it, which turns
// storeField() into a no-op.
void RolAssignmentWindow::showRow(int row)
{
    m_fieldRow = row;
    m_patch->setText(row >= 0 ? QString::number(m_rows[size_t(row)].program + m_patchBase) : QString());
}

void RolAssignmentWindow::storeField()
{
    if (m_fieldRow < 0 || m_fieldRow >= int(m_rows.size()))
        return;
    files::RolInstrumentRow &row = m_rows[size_t(m_fieldRow)];
    // Converts the shown number back to a program, passing the row's present program along with
    // the text. The result is then formatted again, so the list and the field both show what was
    // stored rather than what was typed.
    row.program = ProgramFromText(m_patch->text().toStdString(), m_patchBase, row.program);
    const QString shown = QString::number(row.program + m_patchBase);
    m_list->topLevelItem(m_fieldRow)->setText(1, shown);
    // setText() does not emit editingFinished, so this does not call storeField() again.
    if (m_patch->text() != shown)
        m_patch->setText(shown);
}

void RolAssignmentWindow::accept()
{
    // Takes in text that is still in the field before the dialog closes, so that rows() is
    // complete when exec() returns.
    storeField();
    QDialog::accept();
}

void RolAssignmentWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done on showing rather than in the constructor, once the layout has given the window its
    // size. A later show event centres it again.
    CentreWindow(this);
}

bool QtRolAssignmentDialog::assign(std::vector<files::RolInstrumentRow> &rows)
{
    // exec() blocks until the dialog closes, so the window can live on the stack and its rows can
    // still be read afterwards.
    RolAssignmentWindow dialog(rows, sequencer::Settings().editor.PatchBse, m_help, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    rows = dialog.rows();
    return true;
}

} // namespace windows
