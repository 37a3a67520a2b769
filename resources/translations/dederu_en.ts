<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="Done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="New">
        <source>New</source>
        <translation>New</translation>
    </message>
    <message id="Recent">
        <source>Recent</source>
        <translation>Recent</translation>
    </message>
    <message id="Popular">
        <source>Popular</source>
        <translation>Popular</translation>
    </message>
    <message id="DataFolderProblem">
        <source>Data folder unusable</source>
        <translation>Data folder unusable</translation>
    </message>
    <message id="DataFolderNotAFolder">
        <source>The data folder %1 is not a folder.</source>
        <translation>The data folder %1 is not a folder.</translation>
    </message>
    <message id="DataFolderNotCreated">
        <source>The data folder %1 cannot be created.</source>
        <translation>The data folder %1 cannot be created.</translation>
    </message>
    <message id="DataFolderNotWritable">
        <source>The data folder %1 cannot be written to.</source>
        <translation>The data folder %1 cannot be written to.</translation>
    </message>
    <message id="DataFolderConsequence">
        <source>Dederu+ runs on what it can read, but bookmarks, settings and images are not saved. Set DEDERU_HOME to a folder you can write to, or mend this one.</source>
        <translation>Dederu+ runs on what it can read, but bookmarks, settings and images are not saved. Set DEDERU_HOME to a folder you can write to, or mend this one.</translation>
    </message>
</context>
</TS>
