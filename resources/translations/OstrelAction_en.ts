<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Localizable</name>
    <message>
        <source>Loading State Label</source>
        <translation>Loading the action…</translation>
    </message>
    <message>
        <source>Error action file does not exists</source>
        <translation>The action file does not exist.</translation>
    </message>
    <message>
        <source>Error action file bad suffix</source>
        <translation>This is not an Ostrel action file.</translation>
    </message>
    <message>
        <source>Error Loading Label</source>
        <translation>The action file could not be read.</translation>
    </message>
    <message>
        <source>ERROR: Source and Destination volumes are the same!</source>
        <translation>The source and destination volumes are the same.</translation>
    </message>
    <message>
        <source>ERROR: One of the Source and Destination volumes lies inside the other!</source>
        <translation>One of the source and destination volumes lies inside the other.</translation>
    </message>
    <message>
        <source>ERROR: The source or destination path does not name a volume!</source>
        <translation>The source or destination path does not name a volume.</translation>
    </message>
    <message>
        <source>ERROR: Another Ostrel run is already using the destination volume!</source>
        <translation>Another Ostrel run is already using the destination volume. Try again once it has ended.</translation>
    </message>
    <message>
        <source>ERROR: Trying to copy to the boot volume!</source>
        <translation>The start-up volume cannot be the destination.</translation>
    </message>
    <message>
        <source>Label format</source>
        <translation>%1: %2 → %3</translation>
    </message>
    <message>
        <source>Volume Cloning</source>
        <translation>Volume Cloning</translation>
    </message>
    <message>
        <source>Minimal Volume Copy</source>
        <translation>Minimal Volume Copy</translation>
    </message>
    <message>
        <source>Volume Data Comparison</source>
        <translation>Volume Data Comparison</translation>
    </message>
    <message>
        <source>Repairing Permissions</source>
        <translation>Repairing permissions…</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>Copying…</translation>
    </message>
    <message>
        <source>Comparing Volumes</source>
        <translation>Comparing volumes…</translation>
    </message>
    <message>
        <source>User select info</source>
        <translation>Select an item to see how the two copies differ.</translation>
    </message>
    <message>
        <source>Copy Terminated</source>
        <translation>Copy finished.</translation>
    </message>
    <message>
        <source>Quit button</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Cancel button</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Canceling Copy</source>
        <translation>Cancelling the copy…</translation>
    </message>
    <message>
        <source>CancelCopy Message</source>
        <translation>Cancel the copy?</translation>
    </message>
    <message>
        <source>CancelCopy Default Button</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>CancelCopy Alternate Button</source>
        <translation>Cancel Copy</translation>
    </message>
    <message>
        <source>CancelCopy Infos</source>
        <translation>The destination will be left partly updated.</translation>
    </message>
    <message>
        <source>CancelComparison Message</source>
        <translation>Stop the comparison and quit?</translation>
    </message>
    <message>
        <source>CancelComparison Default Button</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>CancelComparison Alternate Button</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>CancelComparison Infos</source>
        <translation>The differences found so far will be lost.</translation>
    </message>
    <message>
        <source>Free Space</source>
        <translation>Free: %1</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>Used: %1</translation>
    </message>
    <message>
        <source>Files format</source>
        <translation>%1 files</translation>
    </message>
    <message>
        <source>Items format</source>
        <translation>%1 items</translation>
    </message>
    <message>
        <source>Folders format</source>
        <translation>%1 folders</translation>
    </message>
    <message>
        <source>NSLocale Language code</source>
        <translation>en_GB</translation>
    </message>
    <message>
        <source>ETA format</source>
        <translation>Expected end: %1 (about %2 min)</translation>
    </message>
    <message>
        <source>Generic size information</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Bytes Unit</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>Kilo Bytes Units</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>Mega Bytes Units</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>Giga Bytes Units</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Source format</source>
        <translation>Source: %1
</translation>
    </message>
    <message>
        <source>Destination format</source>
        <translation>Destination: %1
</translation>
    </message>
    <message>
        <source>Item is missing in destination.</source>
        <translation>The item is missing on the destination.</translation>
    </message>
    <message>
        <source>Item is missing in source.</source>
        <translation>The item is missing on the source.</translation>
    </message>
    <message>
        <source>Different Extended Attribute</source>
        <translation>Extended attributes</translation>
    </message>
    <message>
        <source>ACL Different</source>
        <translation>Only one of the two items has an access control list.</translation>
    </message>
    <message>
        <source>DifferentDisplay Label format</source>
        <translation>%1
</translation>
    </message>
    <message>
        <source>DifferentDisplay source Label</source>
        <translation>Source: </translation>
    </message>
    <message>
        <source>DifferentDisplay destination Label</source>
        <translation>Destination: </translation>
    </message>
    <message>
        <source>Differences column</source>
        <translation>Differences</translation>
    </message>
    <message>
        <source>Analysing</source>
        <translation>Analysing…</translation>
    </message>
    <message>
        <source>NSFileType</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>NSFileSize</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>NSFileModificationDate</source>
        <translation>Modification date</translation>
    </message>
    <message>
        <source>NSFileCreationDate</source>
        <translation>Creation date</translation>
    </message>
    <message>
        <source>NSFileOwnerAccountName</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>NSFileOwnerAccountID</source>
        <translation>Owner ID</translation>
    </message>
    <message>
        <source>NSFileGroupOwnerAccountName</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>NSFileGroupOwnerAccountID</source>
        <translation>Group ID</translation>
    </message>
    <message>
        <source>NSFilePosixPermissions</source>
        <translation>Permissions</translation>
    </message>
    <message>
        <source>NSFileReferenceCount</source>
        <translation>Hard links</translation>
    </message>
    <message>
        <source>NSFileImmutable</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>OSLFileFlags</source>
        <translation>File flags</translation>
    </message>
</context>
</TS>
