"""The command file of a scripted peer: one command a line, its words the name of the peer's
method and its arguments, read as the test writes them (the file is a FIFO) until "quit" or the
end of the file."""


def run(path, peer):
    with open(path) as commands:
        while True:
            line = commands.readline()
            if not line:
                return
            words = line.split()
            if not words:
                continue
            if words[0] == "quit":
                return
            getattr(peer, words[0])(*words[1:])
