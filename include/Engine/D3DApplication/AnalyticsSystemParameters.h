// The scene player's analytics at the end of start-up: the client made from the
// installation's identity, told the product, the device's resolution and the machine,
// then the start-up time and the first screen view.
#pragma once

class CD3DApplication;

// Creates the framework's client (m_pAnalytics), keeps its page for the keep-alive and
// sends "timing" and the screen view. Nothing happens when the client id is empty.
void AnalyticsSystemParameters(CD3DApplication& application);
