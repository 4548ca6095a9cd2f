import QtQml

// The settings window's callbacks, which the window manager fills: open the
// dashboard, show the welcome window, answer a waiting item ({id, ...}) in
// the request panel, and open an address (the window's open-URL handler:
// links of the panes go through the app shell). The window hands the same object to its panes, pages
// and sheets; they call these, the window itself never does.
QtObject {
    signal openDashboard()
    signal showWelcome()
    signal answer(var item)
    signal openURL(string url)
}
