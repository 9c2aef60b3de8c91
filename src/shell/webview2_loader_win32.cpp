// The WebView2 loader beside the program (to be written).
