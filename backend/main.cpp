// QvHandSet: the handheld back-end service.
#include "backend/hand_set_main.h"

int main(int argc, char** argv) { return backend::HandSetMain(argc, argv); }
