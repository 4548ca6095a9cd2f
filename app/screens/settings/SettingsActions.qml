import QtQml

// The settings window's callbacks, which the window manager fills: open the
// dashboard, show the welcome window, answer a waiting item ({id, ...}) in
// the request panel, open an address in the person's browser. The window hands the same object to its panes, pages
// and sheets; they call these, the window itself never does.
QtObject {
    signal openDashboard()
    signal showWelcome()
    signal answer(var item)
    signal openURL(string url)
}
