// Program entry of Zandor Manager.
#include "workspace/uzandormanager.h"

int main(int argc, char** argv) {
    return RunZandorManagerProcess(argc, argv, RunZandorManager);
}
