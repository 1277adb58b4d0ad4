"""Walking a program's accessibility tree (AT-SPI through pyatspi, which
comes with Debian's own python3)."""


def walk(acc):
    """The accessible and everything below it, depth first."""
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, description=None):
    """The first accessible below root with the role (and name and
    description, where given), or None."""
    for acc in walk(root):
        if acc.getRoleName() == role and (name is None or acc.name == name) and \
                (description is None or acc.description == description):
            return acc
    return None
