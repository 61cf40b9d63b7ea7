#include "app/startup.h"

int main(int argc, char** argv) { return zoziz::runApp(argc, argv); }
