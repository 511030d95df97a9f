#include "commands.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

CommandTable::CommandTable(QWidget *owner) : QObject(owner)
{
    add({Cmd::Exit, "M_Exit", "E&xit"});
    add({Cmd::ToolBarVisible, "M_ToolBarVisible", "&Visible"}, true);

    auto *modes = new QActionGroup(this);
    for (const CommandInfo &c : {CommandInfo{Cmd::Thumbnail, "M_Thumbnail", "&Thumbnail"},
                                 CommandInfo{Cmd::LargeIcon, "M_LargeIcon", "&Large Icon"},
                                 CommandInfo{Cmd::List, "M_List", "L&ist"},
                                 CommandInfo{Cmd::Report, "M_Report", "&Report"}})
        modes->addAction(add(c, true));

    auto *sides = new QActionGroup(this);
    sides->addAction(add({Cmd::LeftSide, "M_LeftSide", "&Left Side"}, true));
    sides->addAction(add({Cmd::RightSide, "M_RightSide", "&Right Side"}, true));

    add({Cmd::Up, "M_Up", "&Up"});
    add({Cmd::Desktop, "M_Desktop", "Des&ktop"});
    add({Cmd::MyComputer, "M_MyComputer", "My &Computer"});
    add({Cmd::MyDocuments, "M_MyDocuments", "My &Documents"});
    add({Cmd::MyPictures, "M_MyPictures", "My &Pictures"});
    add({Cmd::Favorites, "M_Favorites", "&Favorites"});
    add({Cmd::ViewerBackgroundColor, "M_ViewerBackgroundColor", "Viewer Background &Color"});

    auto *zooms = new QActionGroup(this);
    for (int z = Cmd::ZoomFirst; z <= Cmd::ZoomLast; z += 100) {
        const QByteArray name = "PM_Z" + QByteArray::number(z);
        const QByteArray text = QByteArray::number(z);
        QAction *a = add({z, name.constData(), text.constData()}, true);
        zooms->addAction(a);
    }
}

QAction *CommandTable::add(const CommandInfo &info, bool checkable)
{
    auto *a = new QAction(QString::fromUtf8(info.text), parent());
    a->setObjectName(QString::fromUtf8(info.name));
    a->setData(info.number);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, n = info.number] { Q_EMIT triggered(n); });
    m_actions.insert(info.number, a);
    return a;
}
