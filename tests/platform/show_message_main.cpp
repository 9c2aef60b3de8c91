// Shows one message as the program does when it cannot start: show_message TEXT
#include "platform/message_box.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  quellmar::show_message(argv[1]);
  return 0;
}
