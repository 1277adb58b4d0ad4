#pragma once

// Opens a fresh timer window on an empty store and closes it again.

#include "platform/Form.h"
#include "platform/LineEdit.h"
#include "settings/SettingsFile.h"
#include "settings/StoreNames.h"
#include "settings/StoreNames.h"
#include "timer/TimerFrm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

struct TimerFixture {
    QPointer<timer::TimerFrm> form;

    static void ClearStore() { QDir(settings::StoreDirectory(settings::AppName())).removeRecursively(); }

    timer::TimerFrm &Open()
    {
        form = &platform::Instance<timer::TimerFrm>();
        platform::ShowModeless(*form);
        return *form;
    }

    void Close()
    {
        if (form && form->IsLoaded())
            form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <class T> T *Child(const char *name) const { return form->findChild<T *>(QLatin1String(name)); }
    QLabel *CumTimeLbl() const { return Child<QLabel>("CumTimeLbl"); }
    platform::LineEdit *Text1() const { return Child<platform::LineEdit>("Text1"); }
    QPushButton *Command1() const { return Child<QPushButton>("Command1"); }
    QAction *PauseOrResume() const { return Child<QAction>("PauseOrResume"); }

    static QString Stored(const QString &section)
    {
        return settings::ReadSetting(settings::AppName(), section, settings::EntryKey(), QStringLiteral("<absent>"));
    }
};
