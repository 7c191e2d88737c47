// SPDX-License-Identifier: GPL-2.0-or-later
// Linked with one layer's library whole and the layers below it, nothing above: every
// symbol the layer uses must come from itself or from below, or this does not link.
int main() { return 0; }
