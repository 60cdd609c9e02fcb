// A storage library without its entry function, for the start-up test.
extern "C" int NotTheEntry() { return 0; }
