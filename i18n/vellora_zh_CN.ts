<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AuthController</name>
    <message>
        <source>Signing in is not available in this version yet.</source>
        <translation>此版本尚不支持登录。</translation>
    </message>
</context>
<context>
    <name>FileSyncService</name>
    <message>
        <source>This paper&apos;s PDF isn&apos;t available yet.</source>
        <translation>这篇论文的 PDF 尚不可用。</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is encrypted. Enter the password:</source>
        <translation>“%1”已加密。请输入密码：</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>TOC</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Vision</source>
        <translation>视觉识别</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>Open PDF</source>
        <translation>打开 PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>Export extracted text</source>
        <translation>导出提取的文本</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>Failed to write extracted text.</source>
        <translation>写入提取的文本失败。</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Update available: v%1</source>
        <translation>有可用更新：v%1</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation>正在重启…</translation>
    </message>
    <message>
        <source>Downloading… %1%</source>
        <translation>正在下载… %1%</translation>
    </message>
    <message>
        <source>Update now</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <source>Downloads and installs automatically, then restarts the app.</source>
        <translation>自动下载并安装，然后重启应用。</translation>
    </message>
    <message>
        <source>No download for this platform yet — check the website.</source>
        <translation>此平台暂无下载——请访问网站查看。</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>忽略</translation>
    </message>
</context>
<context>
    <name>ProjectController</name>
    <message>
        <source>Projects are not available in this version yet.</source>
        <translation>此版本尚不支持项目。</translation>
    </message>
</context>
<context>
    <name>QuitTasksDialog</name>
    <message>
        <source>Work is still running</source>
        <translation>仍有任务在运行</translation>
    </message>
    <message>
        <source>%1 running, %2 waiting to start.</source>
        <translation>%1 个正在运行，%2 个等待开始。</translation>
    </message>
    <message>
        <source>%1 still running.</source>
        <translation>%1 个仍在运行。</translation>
    </message>
    <message>
        <source>…and %1 more</source>
        <translation>……以及另外 %1 个</translation>
    </message>
    <message>
        <source>Closing stops them where they are. The unfinished ones are remembered, and offered back the next time you open the app.</source>
        <translation>关闭会让它们停在当前进度。未完成的任务会被记住，下次打开应用时会再次提供给你。</translation>
    </message>
    <message>
        <source>Keep working</source>
        <translation>继续工作</translation>
    </message>
    <message>
        <source>Close anyway</source>
        <translation>仍然关闭</translation>
    </message>
</context>
<context>
    <name>ResumeTasksDialog</name>
    <message>
        <source>Unfinished from last time</source>
        <translation>上次未完成的任务</translation>
    </message>
    <message>
        <source>The app closed while these were still running.</source>
        <translation>应用关闭时，这些任务仍在运行。</translation>
    </message>
    <message>
        <source>Resuming picks this work back up as each paper comes back — starting now with whatever is already open, and continuing as the others are reopened. Anything it cannot pick up stays on this list and is offered again next time. Discarding forgets it all — you can always start the work again yourself.</source>
        <translation>继续会在每篇论文重新打开时接着完成这些工作——现在先处理已经打开的论文，其余的在重新打开后继续。无法接续的任务会留在此列表中，下次再次提供。丢弃会忘掉全部任务——你随时可以自己重新开始这些工作。</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>丢弃</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>Tasks</name>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>Paragraph segmentation</source>
        <translation>段落切分</translation>
    </message>
    <message>
        <source>Table of contents</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Page reading</source>
        <translation>页面识读</translation>
    </message>
    <message>
        <source>Quick interpretation</source>
        <translation>快速解读</translation>
    </message>
    <message>
        <source>Deep reading</source>
        <translation>深度精读</translation>
    </message>
    <message>
        <source>Batch interpretation</source>
        <translation>批量解读</translation>
    </message>
    <message>
        <source>Library analysis</source>
        <translation>文库分析</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>任务</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
</context>
<context>
    <name>TranslationService</name>
    <message>
        <source>Translation is not available in this version yet.</source>
        <translation>此版本尚不支持翻译。</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>The installer could not be started.</source>
        <translation>无法启动安装程序。</translation>
    </message>
    <message>
        <source>Installing updates from within the application is not available on this platform. Download the new version from the release page instead.</source>
        <translation>此平台不支持在应用内安装更新。请从发布页面下载新版本。</translation>
    </message>
    <message>
        <source>No manifest URL configured.</source>
        <translation>未配置更新清单地址。</translation>
    </message>
    <message>
        <source>The update manifest must be fetched over HTTPS: %1</source>
        <translation>更新清单必须通过 HTTPS 获取：%1</translation>
    </message>
    <message>
        <source>Manifest is not valid JSON: %1</source>
        <translation>更新清单不是有效的 JSON：%1</translation>
    </message>
    <message>
        <source>Manifest is missing latestVersion.</source>
        <translation>更新清单缺少 latestVersion。</translation>
    </message>
    <message>
        <source>The update manifest names an invalid version: %1</source>
        <translation>更新清单中的版本号无效：%1</translation>
    </message>
    <message>
        <source>The update must be downloaded over HTTPS: %1</source>
        <translation>更新必须通过 HTTPS 下载：%1</translation>
    </message>
    <message>
        <source>Cannot write the update to %1</source>
        <translation>无法将更新写入 %1</translation>
    </message>
    <message>
        <source>the file does not match the checksum in the update manifest</source>
        <translation>文件与更新清单中的校验和不符</translation>
    </message>
    <message>
        <source>Update download failed: %1</source>
        <translation>更新下载失败：%1</translation>
    </message>
</context>
<context>
    <name>VisionService</name>
    <message>
        <source>Page reading is not available in this version yet.</source>
        <translation>此版本尚不支持页面识读。</translation>
    </message>
</context>
</TS>
