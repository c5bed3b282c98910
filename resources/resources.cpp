// Anchors the resource library; the pictures come in through qt_add_resources.
