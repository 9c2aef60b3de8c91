// The WebView2 SDK includes "EventToken.h"; mingw-w64 ships it as eventtoken.h.
#include <eventtoken.h>
