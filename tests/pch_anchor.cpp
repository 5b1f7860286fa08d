// The target that compiles the test programs' shared precompiled header; its only source is this
// empty file (the test main comes from GoogleTest).
