// A loadable library that is not a session module: it lacks the entry point.
extern "C" int CartwellSomethingElse() {
    return 1;
}
