// The page bridge's two user scripts: the page's
// window.webkit.messageHandlers.wisp.postMessage (page world, every frame;
// frames other than the top one are answered "permission_denied" at once)
// and the relay between it and the web channel (a world of its own, top
// frame only). They meet over DOM events of the two names given, whose
// details are JSON texts: {"t": token, "m": message text, "b": whether the
// message's args are no JSON value} one way, {"t": token, "r": reply text}
// the other. The page's save flush reports to the relay the same way, over
// a third event: {"t": token, "ok": flag}.
#pragma once

#include <QString>

namespace fernwick::apphost {

QString PageBridgeScript(const QString& call_event, const QString& reply_event);
// channel_script: the web channel's own client (qwebchannel.js).
QString RelayScript(const QString& channel_script, const QString& call_event, const QString& reply_event,
                    const QString& flush_event);
// The script, run in the page's world, that asks the page runtime's
// window.wisp.save.flush to save (given 4 s) and reports with token: true
// when the page has no such function or the flush ended normally.
QString FlushScript(const QString& flush_event, const QString& token);

}  // namespace fernwick::apphost
