// The QML modules the shell's windows are made of, linked in as static
// plugins: included once, by the main file of a program that makes a
// WindowManager.
#pragma once

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickShellPlugin)
Q_IMPORT_QML_PLUGIN(FernwickPanelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickRequestPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickAppsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWelcomePlugin)
Q_IMPORT_QML_PLUGIN(FernwickSyncPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFoldersPlugin)
