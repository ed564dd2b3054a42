<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Localizable</name>
    <message>
        <source> (Boot Camp Not Supported)</source>
        <translation> (Boot Camp, not supported)</translation>
    </message>
    <message>
        <source> (Boot)</source>
        <translation> (start-up volume)</translation>
    </message>
    <message>
        <source> (Network Volume)</source>
        <translation> (network volume)</translation>
    </message>
    <message>
        <source> (Time Machine Volume)</source>
        <translation> (Time Machine volume)</translation>
    </message>
    <message>
        <source> (invalid volume name!)</source>
        <translation> (invalid volume name)</translation>
    </message>
    <message>
        <source> (not a GUID Disk!)</source>
        <translation> (can't start a system)</translation>
    </message>
    <message>
        <source> (not a HFS volume!)</source>
        <translation> (doesn't keep full file metadata)</translation>
    </message>
    <message>
        <source>%ld errors not shown
</source>
        <translation>%ld more errors are not shown
</translation>
    </message>
    <message>
        <source>401_Launched from disk image Quit button</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>401_Launched from disk image Title</source>
        <translation>Ostrel 4 runs from its disk image</translation>
    </message>
    <message>
        <source>401_Launched from disk image message</source>
        <translation>Copy Ostrel 4 to your disk and start it from there.</translation>
    </message>
    <message>
        <source>402_0001 Disk image failed Title</source>
        <translation>The disk image is not available</translation>
    </message>
    <message>
        <source>402_0002 Disk image failed message</source>
        <translation>The disk image could not be created on the network volume (error %@). Check that the volume is connected, that you may write to it and that it has enough free space.</translation>
    </message>
    <message>
        <source>402_0003 Disk image failtes button OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>402_0004 Disk image not mounted message</source>
        <translation>The disk image %@ could not be opened, so nothing was copied. Another volume may use its name in /Volumes, or administrator rights were refused.</translation>
    </message>
    <message>
        <source>About Ostrel 4</source>
        <translation>About Ostrel 4</translation>
    </message>
    <message>
        <source>AboutVersion</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Action Title Format</source>
        <translation>%@ to %@</translation>
    </message>
    <message>
        <source>Action display format</source>
        <translation>%@ – %@</translation>
    </message>
    <message>
        <source>Action file missing message</source>
        <translation>The action file disappeared before it could be run.</translation>
    </message>
    <message>
        <source>Action file missing title</source>
        <translation>The action file is missing</translation>
    </message>
    <message>
        <source>Action not saved Title</source>
        <translation>The action could not be saved</translation>
    </message>
    <message>
        <source>Action not saved cannot encode</source>
        <translation>The action could not be written in its file format. Nothing was run.</translation>
    </message>
    <message>
        <source>Action not saved cannot write</source>
        <translation>The action file could not be written (disk full or not writable). Nothing was run.</translation>
    </message>
    <message>
        <source>Action not saved folder unusable</source>
        <translation>A folder of Ostrel in your Library folder is missing, is not a folder or is a link. Nothing was run.</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>Copy to Network</source>
        <translation>The copy goes into a disk image on the network volume.</translation>
    </message>
    <message>
        <source>Credits</source>
        <translation>Clones, mini systems and comparisons of volumes.</translation>
    </message>
    <message>
        <source>Disk Image not found Message</source>
        <translation>The network volume holds no disk image for this source. Create one? It takes as much of the network volume as it may need, leaving 2 GB free, and only the space its contents use.</translation>
    </message>
    <message>
        <source>Disk Image not found Title</source>
        <translation>No disk image on the network volume</translation>
    </message>
    <message>
        <source>Disk Image preparation</source>
        <translation>Preparing the disk image on the network volume…</translation>
    </message>
    <message>
        <source>DiskImage Cancel Button</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>DiskImage Create Button</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Error report unreadable</source>
        <translation>This file is not an error report of Ostrel, or it is damaged.</translation>
    </message>
    <message>
        <source>Error report window title</source>
        <translation>Latest errors</translation>
    </message>
    <message>
        <source>File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Filters not saved Title</source>
        <translation>Your filters could not be saved</translation>
    </message>
    <message>
        <source>Folder, No creation</source>
        <translation>Folder, not created</translation>
    </message>
    <message>
        <source>Folder, empty</source>
        <translation>Folder, kept empty</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Full name</translation>
    </message>
    <message>
        <source>Full Path</source>
        <translation>Full path</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Ignore Language</source>
        <translation>Only the chosen languages are copied.</translation>
    </message>
    <message>
        <source>Ignore Users</source>
        <translation>The users' home folders are NOT copied.</translation>
    </message>
    <message>
        <source>Language Searching</source>
        <translation>Looking for languages…</translation>
    </message>
    <message>
        <source>Latest error button</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Latest error message</source>
        <translation>The latest clone ended without errors, or no clone has been made yet.</translation>
    </message>
    <message>
        <source>Latest error title</source>
        <translation>No error report</translation>
    </message>
    <message>
        <source>Minimal Volume Copy</source>
        <translation>Minimal System Copy</translation>
    </message>
    <message>
        <source>NSHumanReadableCopyright</source>
        <translation>Copyright © 2026 the Ostrel developers.</translation>
    </message>
    <message>
        <source>New Filters added Title</source>
        <translation>New filters added</translation>
    </message>
    <message>
        <source>New Filters added message</source>
        <translation>The source volume holds folders or files at its root that a system doesn't have. A filter was added for each so that they are not copied; remove the ones you want to keep.</translation>
    </message>
    <message>
        <source>OKButton</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>OS version not found</source>
        <translation>none found</translation>
    </message>
    <message>
        <source>Ostrel 4 User Guide</source>
        <translation>Ostrel 4 User Guide</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>Permissions ON</source>
        <translation>The source's permissions are repaired first.</translation>
    </message>
    <message>
        <source>Previously Saved Actions</source>
        <translation>Previous actions…</translation>
    </message>
    <message>
        <source>Previously load OK</source>
        <translation>Both volumes of this action are connected.</translation>
    </message>
    <message>
        <source>Previously load dst missing</source>
        <translation>The destination volume of this action is not connected.</translation>
    </message>
    <message>
        <source>Previously load src missing</source>
        <translation>The source volume of this action is not connected. </translation>
    </message>
    <message>
        <source>Quit Message</source>
        <translation>Ostrel 4 can't quit while Ostrel Action is running. Wait for the end of the action, or stop it in its window.</translation>
    </message>
    <message>
        <source>Quit Ostrel 4</source>
        <translation>Quit Ostrel 4</translation>
    </message>
    <message>
        <source>Quit cancel button</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Quit title</source>
        <translation>An action is running</translation>
    </message>
    <message>
        <source>Release Notes</source>
        <translation>Release Notes</translation>
    </message>
    <message>
        <source>Runner failed message</source>
        <translation>The action was saved but could not be run.</translation>
    </message>
    <message>
        <source>Runner failed title</source>
        <translation>Ostrel Action could not start</translation>
    </message>
    <message>
        <source>Runner missing message</source>
        <translation>The program that carries out actions was not found beside Ostrel 4. Install Ostrel again.</translation>
    </message>
    <message>
        <source>Runner missing title</source>
        <translation>Ostrel Action is missing</translation>
    </message>
    <message>
        <source>Running action message</source>
        <translation>Its window is among your open windows.</translation>
    </message>
    <message>
        <source>Running action title</source>
        <translation>Ostrel Action is running</translation>
    </message>
    <message>
        <source>Same Source and Destination.</source>
        <translation>The source and the destination of this action are the same volume.</translation>
    </message>
    <message>
        <source>Show Latest Errors</source>
        <translation>Show Latest Errors</translation>
    </message>
    <message>
        <source>Show Running Action</source>
        <translation>Show Running Action</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Suffix</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Volume Cloning</source>
        <translation>Volume Cloning</translation>
    </message>
    <message>
        <source>Volume Comparison</source>
        <translation>Volume Comparison</translation>
    </message>
    <message>
        <source>Volume Data Comparison</source>
        <translation>Volume Comparison</translation>
    </message>
    <message>
        <source>Volume Network Cloning</source>
        <translation>Volume Cloning to a Network Volume</translation>
    </message>
    <message>
        <source>Volume name and OS Version format</source>
        <translation>%@ (system: %@)</translation>
    </message>
    <message>
        <source>VolumeCloningTips</source>
        <translation>The destination will become an up-to-date copy of the source: unchanged items are left alone, changed items are copied again, and items the source no longer has are removed.</translation>
    </message>
    <message>
        <source>VolumeCloningTipsBootable</source>
        <translation>The destination will receive a reduced copy of the source's system: user folders, caches, documentation, logs and other makers' applications are left out or left empty.</translation>
    </message>
    <message>
        <source>VolumeComparisonTips</source>
        <translation>Both volumes are compared item by item; nothing is changed on either. The differences are shown in Ostrel Action's window.</translation>
    </message>
    <message>
        <source>Warning destination deletion</source>
        <translation>Warning: every item of the destination that the source does not have will be deleted.</translation>
    </message>
    <message>
        <source>Warning destination deletion Network</source>
        <translation>Warning: every item of the disk image that the source does not have will be deleted.</translation>
    </message>
    <message>
        <source>code 5 user cancels</source>
        <translation>The copy was cancelled.</translation>
    </message>
    <message>
        <source>code 6 destination unmounted</source>
        <translation>The destination volume was disconnected: the copy stopped.</translation>
    </message>
    <message>
        <source>code 8 destination is full.</source>
        <translation>The destination volume is full: the copy stopped.</translation>
    </message>
    <message>
        <source>error format</source>
        <translation>%@ (%@)</translation>
    </message>
</context>
<context>
    <name>CloneOptionsView</name>
    <message>
        <source>Clone options explanation</source>
        <translation>Choose what the clone includes. Without a system on the source, users and all languages are always copied.</translation>
    </message>
    <message>
        <source>Clone options title</source>
        <translation>Volume Cloning: options</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Copy all languages</source>
        <translation>Copy all languages</translation>
    </message>
    <message>
        <source>Copy users folders</source>
        <translation>Copy the users' home folders</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Repair source permissions</source>
        <translation>Repair the source's permissions before copying</translation>
    </message>
</context>
<context>
    <name>FiltersView</name>
    <message>
        <source>Add filter</source>
        <translation>Add filter</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Add…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Choose item</source>
        <translation>Choose item</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Edit filter</source>
        <translation>Edit filter</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Edit…</translation>
    </message>
    <message>
        <source>Exclude Apple applications</source>
        <translation>Leave out iLife and iWork</translation>
    </message>
    <message>
        <source>Filter type</source>
        <translation>Filter type</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>Filters explanation</source>
        <translation>Items matched by these filters are left out of the copy. The list is kept for this source volume.</translation>
    </message>
    <message>
        <source>Filters title</source>
        <translation>Minimal System: filters</translation>
    </message>
    <message>
        <source>Folder, No creation</source>
        <translation>Folder, not created</translation>
    </message>
    <message>
        <source>Folder, empty</source>
        <translation>Folder, kept empty</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Items named</translation>
    </message>
    <message>
        <source>Full Path</source>
        <translation>The item at this path</translation>
    </message>
    <message>
        <source>Path of the item</source>
        <translation>Path of the item</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Remove filter</source>
        <translation>Remove filter</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Save filter</source>
        <translation>Save filter</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Names ending with</translation>
    </message>
</context>
<context>
    <name>LanguageView</name>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Languages explanation</source>
        <translation>Tick the languages to keep in the applications of the clone. English is always kept.</translation>
    </message>
    <message>
        <source>Languages title</source>
        <translation>Volume Cloning: languages</translation>
    </message>
    <message>
        <source>Languages to keep</source>
        <translation>Languages to keep</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Searching languages</source>
        <translation>Searching languages</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>Unselect All</source>
        <translation>Unselect All</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Choose a tool</source>
        <translation>Choose a tool</translation>
    </message>
    <message>
        <source>Clone settings explanation</source>
        <translation>Choose the volume to copy and the volume that becomes its copy, or bring back a previous action.</translation>
    </message>
    <message>
        <source>Clone settings title</source>
        <translation>Volume Cloning: volumes</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Destination volume</source>
        <translation>Destination volume</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destination:</translation>
    </message>
    <message>
        <source>Minimal Volume Copy</source>
        <translation>Minimal System</translation>
    </message>
    <message>
        <source>Minimal Volume Copy description</source>
        <translation>Copy a system volume as a reduced system: no user folders, caches or other makers' applications.</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Previously Saved Actions</source>
        <translation>Previous actions</translation>
    </message>
    <message>
        <source>Reading volumes</source>
        <translation>Reading volumes</translation>
    </message>
    <message>
        <source>Source volume</source>
        <translation>Source volume</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source:</translation>
    </message>
    <message>
        <source>Volume Cloning</source>
        <translation>Volume Cloning</translation>
    </message>
    <message>
        <source>Volume Cloning description</source>
        <translation>Make a disk an up-to-date copy of another, and keep it so: later runs copy only what changed.</translation>
    </message>
    <message>
        <source>Volume Comparison</source>
        <translation>Volume Comparison</translation>
    </message>
    <message>
        <source>Volume Comparison description</source>
        <translation>Compare two volumes item by item and see every difference.</translation>
    </message>
</context>
<context>
    <name>MiniOSSettingsView</name>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Destination volume</source>
        <translation>Destination volume</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destination:</translation>
    </message>
    <message>
        <source>Mini system explanation</source>
        <translation>Choose a source that holds a system and a destination of at least 10 GB other than the start-up volume.</translation>
    </message>
    <message>
        <source>Mini system title</source>
        <translation>Minimal System: volumes</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Source volume</source>
        <translation>Source volume</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source:</translation>
    </message>
</context>
<context>
    <name>SummaryView</name>
    <message>
        <source>Action title</source>
        <translation>Action title</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destination:</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Save and Run</source>
        <translation>Save and Run</translation>
    </message>
    <message>
        <source>Save title label</source>
        <translation>Save this action under a title, to run it again later from the clone page:</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Save and Run…</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source:</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>Summary title</source>
        <translation>Summary</translation>
    </message>
</context>
<context>
    <name>VolComparisonSettingsView</name>
    <message>
        <source>Comparison explanation</source>
        <translation>Choose the two volumes to compare. Nothing is changed on either.</translation>
    </message>
    <message>
        <source>Comparison title</source>
        <translation>Volume Comparison: volumes</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>First volume</source>
        <translation>First volume</translation>
    </message>
    <message>
        <source>First volume:</source>
        <translation>First volume:</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Second volume</source>
        <translation>Second volume</translation>
    </message>
    <message>
        <source>Second volume:</source>
        <translation>Second volume:</translation>
    </message>
</context>
</TS>
